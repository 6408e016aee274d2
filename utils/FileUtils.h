// VESKUtils::FileUtils: the file and folder toolbox of the utility library (macOS build).
//
// Paths are machine paths (UTF-8); every access goes through the machine image
// (platform/image/MachineFs.h). All operations are static and return bool (true = success)
// unless stated; none throws. `logger` arguments are a vesk::AbstractLogger* or null;
// messages go through logGenericMessage (utils/UtilsLog.h) with the category "FileUtils".
//
// Two builds share this header and never link into one binary:
//  - the library build (target veskutils), carried by the host-file library, with the
//    PathType numbering of utils/PathTypes.h;
//  - the macOS application's own build (target veskutils_app), with the numbering of
//    utils/app/ApplicationPathTypes.h, a CreateDirectoryAtPath that forwards to
//    CreateDirectoryAtPathEx, and GetExistentParentDirectory. The other operations behave
//    the same in both.
//
// Writes and deletions run as root and may land in folders that users can write: they
// resolve their paths without following links below the path's first component (links
// directly in "/", such as "/tmp" and "/etc", can only have been made by root), and act
// through descriptors, so a link that a user planted never redirects them.
//
// Threads: the operations keep no state and take no locks, except that the console-user
// folder lookups switch the process's (simulated) effective user for their duration, which
// affects every thread: the library build's callers make those lookups from one thread at a
// time; the application's build holds the process-wide lock of SwitchToLoginUser
// (utils/app/SwitchToLoginUser.h) while switched.
#pragma once

#include <string>
#include <vector>

#include "utils/StringUtils.h"

namespace VESKUtils {

class FileUtils {
 public:
  // A well-known folder of GetDirectoryPath. The numbers are the interface; their names live
  // in the numbering header of the build (see above).
  enum PathType : int;

  // Stores the folder in `out` and returns true. Values without meaning, and lookups that
  // fail (a folder that cannot be found or made, no running program, a refused or
  // unreversed switch of the effective user), return false and leave `out` alone.
  static bool GetDirectoryPath(PathType type, std::string& out, void* logger = nullptr);

  // Appends `part` to `base` with one "/" between them (leading "/" of `part` skipped; a
  // part made only of "/" adds nothing). False, with `base` unchanged, when either is empty.
  // "//private//etc//" joined with "hosts" gives "//private//etc//hosts".
  static bool AppendPath(std::string& base, const std::string& part, void* logger = nullptr);
  // True when a file or folder exists at the path (a final link is followed).
  static bool PathExists(const std::string& path, void* logger = nullptr);
  // The same; `isFolder` = it exists and is a folder.
  static bool PathExists(const std::string& path, bool& isFolder, void* logger = nullptr);
  // True when the folder has no entry, or only ".DS_Store"; false for an empty path or a
  // folder that cannot be read. Stops at the first other entry.
  static bool isDirectoryEmpty(const std::string& path);
  // The path's parent as the C library's dirname gives it; always true.
  static bool GetParentDirectory(std::string& path);
  // Removes every trailing "/"; a path made only of "/" becomes "/". False for an empty path.
  static bool RemoveSeparatorAtEnd(std::string& path);
  // Turns every "\" into "/", then standardises the path lexically: "~" and "~user" expanded
  // to the home folder (of the effective user, or of that user), "." and ".." resolved,
  // doubled and trailing separators removed. Links are not resolved: a caller that checks
  // the standardised path must also act on that same string. Always true.
  static bool ConvertPathToOSPath(std::string& path);
  // `out` = the text after the last "/"; `out` untouched when there is none. Always true.
  static bool GetFileNameFromPath(const std::string& path, std::string& out,
                                  void* logger = nullptr);
  // The display name of the volume that holds the path (or its nearest existing ancestor).
  // False for an empty or relative path, or when the volume cannot be found.
  static bool GetVolumeNameOfPath(const std::string& path, std::string& name,
                                  void* logger = nullptr);

  // Renames `source` to `destination`, replacing an existing destination file. On failure
  // logs ERROR "Failed to rename Error code (%d:%s) the directory from %s to %s.".
  static bool RenamePathToPath(const std::string& source, const std::string& destination,
                               bool unused = false, void* logger = nullptr);
  // True when a folder exists at the path afterwards (false when a file is there). Missing
  // parents are made first. Library build: mode 0775 reduced by the umask; with
  // `setPermissions`, exactly 0775 and the owner and group of the parent (unless the parent
  // is a link). Application build: see CreateDirectoryAtPathEx.
  static bool CreateDirectoryAtPath(const std::string& path, bool setPermissions = false,
                                    void* logger = nullptr);
  // Removes the folder with everything in it (links are removed, never followed). False for
  // an empty path and, unless `evenWhenNotEmpty`, for a folder that has entries. On failure
  // logs WARN "Failed to remove file. Error: %s".
  static bool DeleteDirectoryAtPath(const std::string& path, const std::string& unused1 = {},
                                    bool evenWhenNotEmpty = false, bool unused2 = false,
                                    void* logger = nullptr);
  // Appends to `list` (not emptied first) the full path of every entry whose path relative
  // to `folder` is longer than `extension` and ends with it (case-sensitive); the extension
  // gets a leading "." when it has none. Without `intoSubfolders`, folders are neither
  // descended into nor listed; links are never descended into. Always true: a folder that
  // cannot be read (the given one included) adds nothing, the rest is still walked.
  static bool GetFilePathsWithExtensionAtPath(const std::string& folder,
                                              const std::string& extension,
                                              std::vector<std::string>& list,
                                              bool intoSubfolders, void* logger = nullptr);
  // Writes `content` to the path atomically (a temporary file in the same folder renamed over
  // it). A new file gets mode 0644; a replaced file keeps its owner and mode. False for an
  // empty path or when the write fails.
  static bool CreateFileWithContentAtPath(const std::string& path, const std::string& content,
                                          void* logger = nullptr);
  // Reads the file as UTF-8 text or, when it is not valid UTF-8, as UTF-16 (byte order from
  // its byte-order mark, big-endian without one); `text` gets the content in UTF-8. False,
  // with `text` alone, when nothing is there or neither reading works.
  static bool LoadContentOfFileAtPath(const std::string& path, std::string& text,
                                      void* logger = nullptr);
  // `bytes` is emptied, then receives the first min(size, maxBytes) bytes of the file. False
  // when the file cannot be opened or read.
  static bool LoadContentOfFileAtPath(const std::string& path, size_t maxBytes,
                                      std::vector<unsigned char>& bytes, void* logger = nullptr);
  // True when nothing is at the path afterwards: a file or link is unlinked (a link's target
  // is never touched), a folder removed with everything in it. Logs nothing.
  static bool DeleteFileAtPath(const std::string& path, bool unused = false,
                               void* logger = nullptr);
  // Copies a file (or a folder with everything in it; links are copied as links) and makes
  // the destination's folder when missing. With `overwrite` an existing destination is
  // deleted first (failure: ERROR "Unable to delete destination file '%s'."); without it an
  // existing destination makes the copy fail. A failed copy logs ERROR "Error Failed to copy
  // src file '%s' to dst file '%s'.".
  static bool CopyFileFromSourceToDestination(const std::string& source,
                                              const std::string& destination, bool overwrite,
                                              bool unused1 = false, bool unused2 = false,
                                              void* logger = nullptr);
  // Nothing to do on macOS; true.
  static bool FlushFileBuffers(const std::string& path);
  // Reads "CFBundleVersion" of the property list embedded in a 32-bit Mach-O library
  // ("__TEXT", "__info_plist") into `version`. Other layouts, damaged files and libraries
  // without the list fail with ERROR "Error Failed to get the dylib %s  version".
  static bool GetDynamicLibraryVersion(const std::string& path,
                                       StringUtils::PackageVersion& version,
                                       void* logger = nullptr);
  // Attaches the disk image at `mountPoint` through the disk-image utility; when that fails,
  // finds where it is already mounted. `mountedAt` = where it is mounted (empty when
  // nowhere); `mountedHere` = it was attached by this call. True when it is mounted
  // somewhere. Both paths must be absolute.
  static bool MountDmgAtPath(const std::string& imagePath, const std::string& mountPoint,
                             std::string& mountedAt, bool unused, bool& mountedHere,
                             void* logger = nullptr);
  // Detaches the disk image mounted at the (absolute) mount point.
  static bool UnmountDmgAtPath(const std::string& mountPoint, void* logger = nullptr);
  // The path of the bundle's executable; false when there is no bundle at the path or it
  // has no executable.
  static bool GetBundleExecutablePath(const std::string& bundlePath, std::string& out);

  // Application build only (veskutils_app); the library build does not define them.
  //
  // Creates the folder and every missing parent at once. With `setPermissions` they get mode
  // 0775 and the owner and group of the nearest existing ancestor (unless that is a link or
  // cannot be examined); otherwise default attributes. An existing folder gives true and is
  // left as it is. On failure logs ERROR "Failed to create directory at path ex %s ".
  static bool CreateDirectoryAtPathEx(const std::string& path, void* logger,
                                      bool setPermissions);
  // The path itself when something (a link included) exists there, else the same for its
  // parent, recursively; an empty path gives an empty result.
  static std::string GetExistentParentDirectory(const std::string& path);
};

}  // namespace VESKUtils
