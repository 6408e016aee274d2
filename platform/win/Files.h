// Files and folders with the target's rules, over the machine image. Every operation takes a
// Windows path (WindowsPaths.h: full-path rules, System32 redirection) and returns a Windows
// status (WinErrors.h).
//
// The attributes read-only, hidden, system and archive are kept by the stand-in in
// "<image>/.machine/file_attributes.tsv", keyed by the entry's identity on disk (device, inode
// and birth time), so they follow a file through a move and never outlive it. They are
// enforced here, whatever the process's real rights: tests run as root, and root ignores mode
// bits. An entry whose attributes cannot be looked up (the store cannot be read) is not known
// to be writable: a call that reads them, or that they may forbid, fails with the store's
// status, never with "not found". A symbolic link plays a junction or a file link: it reports
// REPARSE_POINT (and DIRECTORY when it leads to a folder), its target is read as a Windows path
// inside the image, and deleting it removes the link, never what it leads to. Its attributes
// are its own.
//
// Files in use: a file listed under [locked_files] of machine.conf cannot be deleted, moved or
// replaced (ERROR_SHARING_VIOLATION), and share modes are checked between the handles this
// process holds. A file that other code of this process holds open by its own descriptor
// (SQLite's connections, streams) is in use for deletion and moves, as on the target, where
// such code opens without sharing deletion.
//
// A test makes another user's renames at the moment a file written here is closed with the
// environment variable MACHINE_RENAME_AFTER_CLOSING (RenameAfterClosing.h).
//
// Thread safety: every function may be called from any thread; one FileHandle is used by one
// thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Security.h"

namespace machine {
class FolderWalk;
}

namespace winplat {

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// GENERIC_READ, GENERIC_WRITE and DELETE are the rights of Security.h.

inline constexpr uint32_t FILE_SHARE_READ = 0x1;
inline constexpr uint32_t FILE_SHARE_WRITE = 0x2;
inline constexpr uint32_t FILE_SHARE_DELETE = 0x4;

inline constexpr uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000;
inline constexpr uint32_t FILE_FLAG_NO_BUFFERING = 0x20000000;
inline constexpr uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
// Our own flag for writes as administrator in folders a user can write: a link in any
// component, or a file with more than one hard link, is refused with ERROR_ACCESS_DENIED.
inline constexpr uint32_t kOpenNoLinks = 0x00000001;

inline constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr uint32_t MOVEFILE_WRITE_THROUGH = 0x8;

enum class Disposition { CreateNew = 1, CreateAlways = 2, OpenExisting = 3, OpenAlways = 4, TruncateExisting = 5 };

// The attributes of the entry itself (a link is not followed). On success stores them in
// *out and returns 0; otherwise stores INVALID_FILE_ATTRIBUTES and returns
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or a path status.
[[nodiscard]] int getAttributes(std::wstring_view path, uint32_t* out);
// Sets read-only, hidden, system and archive of the entry itself (NORMAL or 0 clears them;
// DIRECTORY and REPARSE_POINT are ignored, as the target ignores them). A file with more than
// one name (a hard link) keeps its attributes: ERROR_ACCESS_DENIED, as the attributes are
// also those of its other names, which may be a system file's.
[[nodiscard]] int setAttributes(std::wstring_view path, uint32_t attributes);

// What tells one file or folder from every other, as the target's file information by
// handle does (volume serial number and file index): the device and inode of the entry. Two
// names with the same identity are the same object; a file replaced under its name has
// another.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// An open file. Closing it (destruction) ends its share-mode claim. Move-only by pointer.
class FileHandle {
 public:
  // Opens or creates a file. The target's rules:
  //   - ERROR_FILE_NOT_FOUND for a missing file with OpenExisting or TruncateExisting,
  //     ERROR_PATH_NOT_FOUND when its folder is missing;
  //   - ERROR_FILE_EXISTS for CreateNew on an existing entry;
  //   - ERROR_ACCESS_DENIED for a folder, and for a read-only file opened for writing or
  //     with CreateAlways or TruncateExisting;
  //   - ERROR_SHARING_VIOLATION when a handle of this process does not share what this one
  //     asks for, or this one does not share what an open handle holds.
  // On success stores the handle in *out, sets *existed (when not null) to whether the file
  // was there (the target's ERROR_ALREADY_EXISTS of CreateAlways and OpenAlways) and returns
  // 0. On failure *out is null.
  [[nodiscard]] static int open(std::wstring_view path, uint32_t access, uint32_t share, Disposition disposition,
                                uint32_t flags, std::unique_ptr<FileHandle>* out, bool* existed = nullptr);
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Reads at most `size` bytes at the file position; *got is 0 at the end. ERROR_ACCESS_DENIED
  // without read access.
  [[nodiscard]] int read(void* buffer, size_t size, size_t* got);
  // Writes all of `data` at the file position; ERROR_ACCESS_DENIED without write access,
  // ERROR_DISK_FULL when the disk is full.
  [[nodiscard]] int write(std::string_view data, size_t* written = nullptr);
  // Moves the file position (SEEK_SET, SEEK_CUR, SEEK_END) and stores the new one.
  [[nodiscard]] int seek(int64_t offset, int whence, uint64_t* position = nullptr);
  [[nodiscard]] int seekToEnd(uint64_t* position = nullptr) { return seek(0, SEEK_END, position); }
  [[nodiscard]] int size(uint64_t* out) const;
  [[nodiscard]] int flush();
  // Sets the last-write time (and records nothing for the creation time, which the host's
  // file systems do not let a process set). ERROR_ACCESS_DENIED without write access.
  [[nodiscard]] int setTimes(std::optional<struct timespec> creation, std::optional<struct timespec> lastWrite);
  // Number of hard links of the open file.
  [[nodiscard]] int linkCount(uint64_t* out) const;
  // The identity of the open file.
  [[nodiscard]] int fileId(FileId* out) const;
  // The descriptor, owned by this handle.
  [[nodiscard]] int descriptor() const { return fd_; }

 private:
  friend class FolderWalk;
  FileHandle(int fd, uint32_t access, uint32_t share, dev_t device, ino_t inode, std::string machinePath);
  int fd_;
  uint32_t access_;
  uint32_t share_;
  dev_t device_;
  ino_t inode_;
  std::string machinePath_;
};

// Deletes a file or a link (the link itself). ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when
// missing, ERROR_ACCESS_DENIED for a read-only entry or a folder (a link to a folder
// included), ERROR_SHARING_VIOLATION when in use.
[[nodiscard]] int deleteFile(std::wstring_view path);

// Moves a file or folder. ERROR_ALREADY_EXISTS when `to` exists and MOVEFILE_REPLACE_EXISTING
// is not given; with it, ERROR_ACCESS_DENIED when `to` is read-only or a folder.
// ERROR_SHARING_VIOLATION when either side is in use. MOVEFILE_WRITE_THROUGH syncs the
// folders before returning. Attributes move with the entry.
[[nodiscard]] int moveFile(std::wstring_view from, std::wstring_view to, uint32_t flags);

// Copies a file with its attributes: the source's, and none that a file copied over had.
// ERROR_FILE_EXISTS when `to` exists and `failIfExists`; ERROR_ACCESS_DENIED when `to` is
// read-only or a folder; ERROR_SHARING_VIOLATION when `to` is in use. A link at `to`, or a file
// there with more than one name, is never written through (ERROR_ACCESS_DENIED), and a copy
// that has another name by the time its attributes are set keeps its own. When the source's
// attributes cannot be looked up, nothing is copied and that failure's status is returned;
// when the copy's cannot be stored, or the copy is no longer at `to` to take them
// (ERROR_FILE_NOT_FOUND), the copy stays without them and the status is returned.
[[nodiscard]] int copyFile(std::wstring_view from, std::wstring_view to, bool failIfExists);

// Creates one folder. ERROR_ALREADY_EXISTS when the entry exists, ERROR_PATH_NOT_FOUND when
// the parent is missing.
[[nodiscard]] int createDirectory(std::wstring_view path);

// Creates a folder and every missing parent, as the shell's call: ERROR_BAD_PATHNAME for a
// relative path, ERROR_FILENAME_EXCED_RANGE for one of 248 UTF-16 units or more,
// ERROR_ALREADY_EXISTS when the folder exists, ERROR_FILE_EXISTS when a file is there,
// ERROR_PATH_NOT_FOUND when a file stands where a parent folder should be.
[[nodiscard]] int createDirectoryTree(std::wstring_view path);

// Removes an empty folder, or a link (the link itself, whatever it leads to).
// ERROR_DIR_NOT_EMPTY when not empty, ERROR_DIRECTORY for a file, ERROR_ACCESS_DENIED for a
// read-only folder, ERROR_SHARING_VIOLATION when in use.
[[nodiscard]] int removeDirectory(std::wstring_view path);

struct FindEntry {
  std::wstring name;
  uint32_t attributes = 0;
  uint64_t size = 0;
  struct timespec lastWrite {};
};

// The entries of `folder` whose names match `pattern` ("*" and "?" wildcards, without regard
// to case; "*.*" matches every name), with "." and ".." first except at a drive's root,
// sorted without regard to case. ERROR_FILE_NOT_FOUND when nothing matches,
// ERROR_PATH_NOT_FOUND when the folder is missing, ERROR_DIRECTORY when it is a file.
[[nodiscard]] int listDirectory(std::wstring_view folder, std::wstring_view pattern, std::vector<FindEntry>* out);

// True when `name` matches `pattern` as listDirectory() matches.
[[nodiscard]] bool matchesPattern(std::wstring_view name, std::wstring_view pattern);

// A walk through a folder tree by open folders, for code that acts on every entry of a tree
// a user may write in (tree deletes, access repairs) while the user may swap a folder for a
// link. The walk starts at a folder reached with no link on the way, enters a sub-folder by
// its name in the folder it holds, never through a link, and goes back up to the very folder
// it came from (machine::FolderWalk). Every call acts on an entry of the folder the walk is
// in, looked up there and never through a link, with the rules of the path calls of the same
// name; an empty name is that folder itself. Nothing is resolved from the top again, so a
// walk takes time linear in the entries it meets, however deep the tree.
//
// Not thread-safe: one walk is used by one thread.
class FolderWalk {
 public:
  FolderWalk();
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // Starts in the folder `path`. ERROR_FILE_NOT_FOUND when it is missing, ERROR_PATH_NOT_FOUND
  // when a folder on the way is, ERROR_DIRECTORY for a file, ERROR_ACCESS_DENIED for a link
  // at the end or on the way, or a path status.
  [[nodiscard]] int start(std::wstring_view path);
  // Enters sub-folder `name`: ERROR_FILE_NOT_FOUND when it is gone, ERROR_DIRECTORY when a
  // file is there now, ERROR_ACCESS_DENIED when a link is.
  [[nodiscard]] int enter(std::wstring_view name);
  // Goes back to the folder above; leaving the start folder reaches its parent, where only the
  // start folder's own entry (startName()) may be acted on. ERROR_ACCESS_DENIED when the way
  // back was moved: the walk is then lost, and every later call fails the same way.
  [[nodiscard]] int leave();
  // 1 in the start folder, one more per folder entered, 0 above the start folder.
  [[nodiscard]] size_t depth() const;
  // The start folder's name in its parent, as found on disk.
  [[nodiscard]] std::wstring startName() const;

  // The entries matching `pattern` as listDirectory() gives them, without "." and "..";
  // ERROR_SUCCESS also when none matches.
  [[nodiscard]] int list(std::wstring_view pattern, std::vector<FindEntry>* out);
  // Whether entry `name` is a file (or a file link) with more than one name: a hard link shares
  // its attributes, security and times with its other names, wherever they are. False also when
  // the entry cannot be looked up (the call that acts on it then fails on its own).
  [[nodiscard]] bool hasOtherNames(std::wstring_view name);
  [[nodiscard]] int getAttributes(std::wstring_view name, uint32_t* out);
  // setAttributes() and setSecurity() refuse an entry that hasOtherNames() with
  // ERROR_ACCESS_DENIED, as the path calls do: a name planted for a system file must not carry
  // a change to it, also when it was swapped in after the caller looked.
  [[nodiscard]] int setAttributes(std::wstring_view name, uint32_t attributes);
  [[nodiscard]] int deleteFile(std::wstring_view name);
  [[nodiscard]] int removeDirectory(std::wstring_view name);
  // As setNamedSecurity() on the entry itself (a link gets its own descriptor).
  [[nodiscard]] int setSecurity(std::wstring_view name, std::uint32_t info, const SecurityDescriptor& descriptor);
  // The identity of entry `name` itself (a link is not followed; an empty name: the folder
  // the walk is in). The name is matched without regard to case.
  [[nodiscard]] int fileId(std::wstring_view name, FileId* out);

  // Making entries in the folder the walk is in, for code that fills a folder it made: what it
  // writes lands in that very folder, even when the folder was renamed and another put in its
  // place meanwhile. A new entry takes what the folder's access list passes on to it, as on
  // the target (the path calls do not, Security.h).
  //
  // Creates folder `name` with the rules of createDirectory(). With `security` the folder
  // gets that owner and access list, protected from what the folder above passes on, as a
  // creation with security attributes does; an owner the token may not set fails with
  // ERROR_INVALID_OWNER and leaves no folder. On success stores the new folder's identity in
  // *created when it is given.
  [[nodiscard]] int createDirectory(std::wstring_view name, const SecurityDescriptor* security = nullptr, FileId* created = nullptr);
  // Opens or creates file `name` as FileHandle::open() does with kOpenNoLinks: a link there,
  // or a file with more than one name, is refused with ERROR_ACCESS_DENIED.
  [[nodiscard]] int openFile(std::wstring_view name, uint32_t access, uint32_t share, Disposition disposition,
                             std::unique_ptr<FileHandle>* out, bool* existed = nullptr);

 private:
  std::unique_ptr<machine::FolderWalk> walk_;
};

}  // namespace winplat
