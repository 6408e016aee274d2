// VESKUtils::FileUtils of the utility library's Windows build: wide Windows paths, every
// access through the Windows stand-ins (platform/win), which enforce the target's rules
// (read-only attribute, files in use, links as junctions). All operations are static and
// return bool (true = success); `logger` is a vesk::AbstractLogger* or null, messages go
// through logGenericMessage with the category "FileUtils" and an empty error text.
//
// The class lives in the inline namespace VESKUtils::win: callers spell it
// VESKUtils::FileUtils, and its symbols never meet the POSIX build's (utils/FileUtils.h).
#pragma once

#include <string>

namespace VESKUtils {
inline namespace win {

class FileUtils {
 public:
  // The numbering of utils/PathTypes.h, Windows column.
  enum PathType : int;

  // Values 0 to 13: the shell folder (current, else default), without a trailing "\";
  // 14: the temporary folder with its trailing "\"; 15: the running program, 16: its folder;
  // 17 to 29: the Korvo folders built on them (23 and 24 are the same folder). Anything else,
  // and any lookup that fails (19 and 22 included), gives false and leaves `out` alone.
  static bool GetDirectoryPath(PathType type, std::wstring& out, void* logger = nullptr);
  // Every trailing "\" removed, then the last element. False for an empty path, or when no
  // element can be removed (ERROR "Failed to remove file spec error: %d").
  static bool GetParentDirectory(std::wstring& path);
  // The system's append: one "\" between base and part; an absolute or UNC part replaces the
  // base and ".." is folded, so it must never receive a data-derived part unchecked. False,
  // base unchanged, when either is empty or the result reaches 260 UTF-16 units.
  static bool AppendPath(std::wstring& base, const std::wstring& part, void* logger = nullptr);
  // A file or folder (a link itself included) is at the path.
  static bool PathExists(const std::wstring& path, void* logger = nullptr);
  static bool PathExists(const std::wstring& path, bool& isFolder, void* logger = nullptr);
  // Moves with write-through; an existing destination makes it fail. On failure ERROR
  // "Failed to rename path '%ls' to '%ls'. LastError: %d".
  static bool RenamePathToPath(const std::wstring& source, const std::wstring& destination,
                               bool unused = false, void* logger = nullptr);
  // An existing folder gives true, a file false; else the folder and its missing parents
  // are created (ERROR "SHCreateDirectoryEx failed. Error: %d" on failure).
  static bool CreateDirectoryAtPath(const std::wstring& path, bool unused = false,
                                    void* logger = nullptr);
  // Replaces the file with `content`, byte for byte: written to a temporary file in the same
  // folder, flushed through its handle, then moved over the path with replace and
  // write-through, so the old file stays whole until the new one is. ERROR "Failed to create
  // file at path :%ls Error:%d" or "Failed to write in file ERROR_VAL:%d\n" on failure.
  static bool CreateFileWithContentAtPath(const std::wstring& path, const std::string& content,
                                          void* logger = nullptr);
  // The same with native text, written as UTF-8.
  static bool CreateFileWithContentAtPath(const std::wstring& path, const std::wstring& content,
                                          void* logger = nullptr);
  // True when nothing is at the path afterwards. A read-only file (or link: the entry itself,
  // never what it leads to) is made writable and deleted again, after DEBUG "File '%ls' is
  // with read-only. Its attribute is: '%d'. UnSetting its read-only attr and retry
  // deleting". A read-only file with more than one name keeps its attributes (they are its
  // other names' too), so it stays. Other failures, and that one: ERROR "Failed to delete
  // file: '%ls' LastError:%d".
  static bool DeleteFileAtPath(const std::wstring& path, bool unused = false,
                               void* logger = nullptr);
  // Copies a file: the source must exist (ERROR "Source file does not exist in
  // CopyFileFromSourceToDestination"); with `overwrite` an existing destination is deleted
  // first (with the read-only retry); the destination's folder is created; the copy's
  // attributes are reset to normal, so it is never read-only. ERROR "Failed to copy file at
  // the destination:'%ls'. LastError: %d" when the copy fails, and ERROR "Failed to reset
  // the attributes of the copy at the destination:'%ls'. LastError: %d" (false) when the
  // reset fails (the copy was given another name meanwhile).
  static bool CopyFileFromSourceToDestination(const std::wstring& source,
                                              const std::wstring& destination, bool overwrite,
                                              bool unused1 = false, bool unused2 = false,
                                              void* logger = nullptr);
  // Opens the file (created when missing) for writing with write-through and flushes it.
  // Qualify calls: the target system has a function of the same name.
  static bool FlushFileBuffers(const std::wstring& path);
};

}  // namespace win
}  // namespace VESKUtils
