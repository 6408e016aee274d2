// Where the hosts file lives, and which file the file operations of the clean-up act on.
// The macOS body is Utilities.cpp; a Windows build supplies its own body of
// getHostDirectoryPath (the system folder followed by "\drivers\etc").
#pragma once

#include <string>

// Which file a file operation of the clean-up acts on. Only the hosts file is acted on; any
// other value makes those operations do nothing and return 0.
enum File_Type_e : int {
  File_Type_HostFile = 1,
};

inline constexpr const char* kHostFileName = "hosts";
// The backup of the hosts file, beside it: the hosts file's name followed by "_bkup".
inline constexpr const char* kHostBackupSuffix = "_bkup";
inline constexpr const char* kHostBackupFileName = "hosts_bkup";

// Sets `folder` to the machine path of the folder that holds the hosts file and returns a
// HostFileResult. macOS: always "//private//etc//" and 0 (the doubled separators are read as
// single ones, as the system reads them).
int getHostDirectoryPath(std::string& folder);
