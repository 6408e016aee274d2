// The results of the host-file library's exported functions: a plain int that callers test
// against 0 and may print. The values are the interface; peers (the macOS application, the
// Windows console program) compare them as numbers.
#pragma once

enum HostFileResult : int {
  HostFileResult_Success = 0,
  // The file to read is missing: the hosts file (count, clean) or its backup (revert).
  HostFileResult_FileMissing = 2,
  // Moving the backup back over the hosts file failed; the hosts file is as it was.
  HostFileResult_RevertFailed = 3,
  // Deleting the old hosts file failed. Not produced by this build: the hosts file is only
  // ever replaced by a rename, never deleted first, so that no failure leaves the machine
  // without one. The value stays reserved so that it keeps its meaning for every peer.
  HostFileResult_DeleteFailed = 5,
  // The hosts file exists but cannot be opened or read (a folder, a link, a read error).
  HostFileResult_OpenFailed = 6,
  // Copying the hosts file to its backup failed; nothing was cleaned.
  HostFileResult_BackupFailed = 8,
  // Writing the cleaned content failed; the hosts file keeps its old content.
  HostFileResult_WriteFailed = 9,
  // Reading the hosts file for cleaning failed (its reading ended with 2 or 6); the backup
  // was made, the hosts file is untouched.
  HostFileResult_ReadForCleanFailed = 13,
  // Finding the hosts folder failed (Windows build only).
  HostFileResult_FolderNotFound = 14,
  // Composing a path failed.
  HostFileResult_PathJoinFailed = 15,
  // No task was created.
  HostFileResult_NoTask = 16,
  // Invalid arguments: pattern list missing, its first entry missing, or count missing.
  HostFileResult_InvalidArguments = 22,
  // An exception was raised inside an exported function (a caller's pattern that does not
  // compile or that is too complex to match, exhaustion of memory). The task was destroyed
  // and the hosts file is as it was before the call (a clean-up may have made its backup).
  HostFileResult_Exception = 99,
};
