// Where the hosts file lives, and which file the file operations of the clean-up act on.
// getHostDirectoryPath and the kind of machine are the platform-dependent pieces: their macOS
// bodies are Utilities_mac.cpp, and a Windows build supplies its own (the system folder
// followed by "\drivers\etc").
#pragma once

#include <string>

#include "platform/image/MachineImage.h"

// The kind of machine this build of the library cleans: macOS for Tarnwick.dylib, Windows for
// Tarnwick.dll.
extern const machine::Os kLibraryMachineOs;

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
// Windows build: the system folder (GetDirectoryPath 4) with "\drivers\etc" appended; 14 when
// the system folder cannot be had, 15 when the join fails. The std::string form above gives
// the same folder in UTF-8, the form the library keeps its paths in.
int getHostDirectoryPath(std::wstring& folder);

// True when a regular file stands at `path` in `folder` (machine paths) itself, not a folder
// and not a link to anything: the hosts file and its backup are only ever copied or moved
// when they are what their names say. Links in the components of `folder` itself ("/etc" on
// the target is one) are followed.
bool isPlainFileInFolder(const std::string& path, const std::string& folder);
