#include "platform/win/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include "platform/image/FolderWalk.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/io/WriteAll.h"
#include "platform/win/FileAttributes.h"
#include "platform/win/FileLease.h"
#include "platform/win/PathStrings.h"
#include "platform/win/RenameAfterClosing.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"

namespace winplat {
namespace {

constexpr uint32_t kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// The target's limit for a folder path: MAX_PATH less room for an 8.3 file name.
constexpr size_t kFolderPathLimit = 248;

// Status of an errno value from the image layer. ENOENT is a missing file: callers whose
// folder is missing report ERROR_PATH_NOT_FOUND themselves.
int statusOf(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      // EACCES, EPERM, ELOOP (a refused link), EISDIR, and leaving the image.
      return ERROR_ACCESS_DENIED;
  }
}

// A Windows path located in the image: its machine path, its checked parent folder and what
// is there now (nothing when the last component is missing).
struct Located {
  std::wstring full;
  std::string machinePath;
  std::optional<machine::ResolvedPath> resolved;
  std::optional<EntryFacts> facts;  // of the entry itself (a link is not followed)

  int folderFd() const { return resolved->parentFd(); }
  const char* leaf() const { return resolved->leaf().c_str(); }
  bool isLink() const { return facts && S_ISLNK(facts->mode); }
  bool isFolder() const { return facts && S_ISDIR(facts->mode); }
};

int locate(std::wstring_view path, Located* out, bool followLast = false,
           const machine::Resolve& how = machine::follow()) {
  if (const int status = fullPath(path, &out->full); status != ERROR_SUCCESS) return status;
  out->machinePath = wideToUtf8(redirectedPath(out->full));
  out->resolved = machine::resolve(out->machinePath, how, followLast);
  if (!out->resolved) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : statusOf(errno);
  if (const std::optional<struct statx>& seen = out->resolved->leafFacts()) {
    out->facts = factsOf(*seen);
    return ERROR_SUCCESS;
  }
  out->facts = entryFacts(out->folderFd(), out->leaf(), false);
  if (!out->facts && errno != ENOENT) return statusOf(errno);
  return ERROR_SUCCESS;
}

// A link leads to a folder when its target, read as a machine path, is one.
bool leadsToFolder(const Located& entry) {
  return entry.isFolder() || (entry.isLink() && machine::isDirectory(entry.machinePath));
}

uint32_t attributesOf(const EntryFacts& facts, uint32_t stored, bool linkToFolder) {
  uint32_t attributes = stored & kKeptAttributes;
  if (S_ISDIR(facts.mode) || linkToFolder) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISLNK(facts.mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// The status of an attribute store that cannot be read or written. Never "not found", which a
// caller would take for an entry that is not there.
int attributeStoreFailure() {
  const int status = statusOf(errno);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND
             ? ERROR_ACCESS_DENIED
             : status;
}

// ERROR_ACCESS_DENIED for a read-only entry; the store's failure when the entry's attributes
// cannot be looked up, since an entry not known to be read-only is not known to be writable.
int refuseReadOnly(const EntryFacts& facts) {
  uint32_t attributes = 0;
  if (!lookUpAttributes(facts.identity, &attributes)) return attributeStoreFailure();
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// Removing the entry's last name removes its attributes with it. The entry is gone whether or
// not its record could be dropped: the removal's status is what the caller reports, and a
// record that stays is keyed by an identity that no entry has now.
void forgetIfLast(const EntryFacts& facts) {
  if (!hasOtherNames(facts)) static_cast<void>(storeAttributes(facts.identity, 0));
}

// Share-mode claims of the handles this process holds, by file.
struct Claim {
  uint32_t access;
  uint32_t share;
  int fd;
};

struct Claims {
  std::mutex mutex;
  std::multimap<std::pair<dev_t, ino_t>, Claim> open;
};

Claims& claims() {
  static Claims instance;
  return instance;
}

bool conflicts(const Claim& held, uint32_t access, uint32_t share) {
  const auto reads = [](uint32_t a) { return (a & GENERIC_READ) != 0; };
  const auto writes = [](uint32_t a) { return (a & GENERIC_WRITE) != 0; };
  const auto deletes = [](uint32_t a) { return (a & DELETE) != 0; };
  if (reads(access) && (held.share & FILE_SHARE_READ) == 0) return true;
  if (writes(access) && (held.share & FILE_SHARE_WRITE) == 0) return true;
  if (deletes(access) && (held.share & FILE_SHARE_DELETE) == 0) return true;
  if (reads(held.access) && (share & FILE_SHARE_READ) == 0) return true;
  if (writes(held.access) && (share & FILE_SHARE_WRITE) == 0) return true;
  if (deletes(held.access) && (share & FILE_SHARE_DELETE) == 0) return true;
  return false;
}

// True when a handle of this process keeps `facts`' file from being opened with `access`.
bool inUse(const EntryFacts& facts, uint32_t access, uint32_t share) {
  Claims& all = claims();
  std::lock_guard lock(all.mutex);
  const auto [first, last] = all.open.equal_range({facts.identity.device, facts.identity.inode});
  for (auto it = first; it != last; ++it) {
    if (conflicts(it->second, access, share)) return true;
  }
  return false;
}

// True when a descriptor of this process that no FileHandle owns is open on the file. Such
// descriptors belong to code that opens files itself (SQLite's connections above all), which
// on the target opens without sharing deletion: the file cannot go while they are open.
bool openElsewhereInProcess(const EntryFacts& facts) {
  DIR* descriptors = ::opendir("/proc/self/fd");
  if (descriptors == nullptr) return false;
  // One fstat per descriptor; the rarer questions are asked only of one on the file.
  std::vector<int> onFile;
  while (const dirent* entry = ::readdir(descriptors)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    struct stat info;
    if (fd == ::dirfd(descriptors) || ::fstat(fd, &info) != 0) continue;
    if (S_ISREG(info.st_mode) && info.st_dev == facts.identity.device && info.st_ino == facts.identity.inode) {
      onFile.push_back(fd);
    }
  }
  ::closedir(descriptors);
  if (onFile.empty()) return false;
  std::vector<int> owned;
  {
    Claims& all = claims();
    std::lock_guard lock(all.mutex);
    for (const auto& [file, claim] : all.open) owned.push_back(claim.fd);
  }
  return std::any_of(onFile.begin(), onFile.end(), [&owned](int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_PATH) == 0 && std::find(owned.begin(), owned.end(), fd) == owned.end();
  });
}

// True when entry `name` of the open folder `folderFd`, whose facts are `facts`, cannot be
// removed for being in use in this process. A file the kernel leases is open nowhere, which
// settles it without looking through every descriptor of the process.
bool inUseForRemoval(int folderFd, const char* name, const EntryFacts& facts) {
  if (inUse(facts, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) return true;
  return S_ISREG(facts.mode) && !openNowhere(folderFd, name, facts.identity) && openElsewhereInProcess(facts);
}

void syncFolderOf(const std::wstring& full) {
  std::wstring folder = full;
  if (!removeFileSpec(&folder)) return;
  const int fd = machine::open(wideToUtf8(redirectedPath(folder)), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

int openFlags(uint32_t access, Disposition disposition, uint32_t flags) {
  const bool reads = (access & GENERIC_READ) != 0;
  bool writes = (access & GENERIC_WRITE) != 0;
  // A link at the end is followed by the image layer as a machine path; O_NOFOLLOW would
  // refuse links in every component.
  int result = O_CLOEXEC | ((flags & kOpenNoLinks) != 0 ? O_NOFOLLOW : 0);
  switch (disposition) {
    case Disposition::CreateNew:
      result |= O_CREAT | O_EXCL;
      break;
    case Disposition::CreateAlways:
      result |= O_CREAT | O_TRUNC;
      writes = true;  // truncation needs a writable descriptor whatever the caller asked
      break;
    case Disposition::OpenExisting:
      break;
    case Disposition::OpenAlways:
      result |= O_CREAT;
      break;
    case Disposition::TruncateExisting:
      result |= O_TRUNC;
      writes = true;
      break;
  }
  result |= writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY;
  if ((flags & FILE_FLAG_WRITE_THROUGH) != 0) result |= O_DSYNC;
  return result;
}

FindEntry findEntry(const std::string& name, const EntryFacts& facts, const std::map<FileIdentity, uint32_t>& stored,
                    bool linkToFolder) {
  const auto found = stored.find(facts.identity);
  FindEntry entry;
  entry.name = utf8ToWide(name);
  entry.attributes = attributesOf(facts, found == stored.end() ? 0u : found->second, linkToFolder);
  entry.size = S_ISREG(facts.mode) ? facts.size : 0;
  entry.lastWrite = facts.lastWrite;
  return entry;
}

// Appends the entries among `names` of the open folder `folderFd` that match `pattern`, sorted
// as the target orders a folder; `pathOf` gives an entry's machine path, to see where a link
// leads.
void describeEntries(int folderFd, const std::vector<std::string>& names, std::wstring_view pattern,
                     const std::map<FileIdentity, uint32_t>& stored,
                     const std::function<std::string(const std::string&)>& pathOf, std::vector<FindEntry>* out) {
  const size_t first = out->size();
  for (const std::string& name : names) {
    if (!matchesPattern(utf8ToWide(name), pattern)) continue;
    const std::optional<EntryFacts> facts = entryFacts(folderFd, name.c_str(), false);
    if (!facts) continue;  // gone since the listing
    const bool linkToFolder = S_ISLNK(facts->mode) && machine::isDirectory(pathOf(name));
    out->push_back(findEntry(name, *facts, stored, linkToFolder));
  }
  // The target's file system orders a folder by its upper-case table, so "_" (between the
  // upper- and lower-case letters) comes after every letter.
  const auto key = [](wchar_t c) {
    const wchar_t folded = foldCase(c);
    return folded >= L'a' && folded <= L'z' ? static_cast<wchar_t>(folded - 32) : folded;
  };
  std::stable_sort(out->begin() + static_cast<std::ptrdiff_t>(first), out->end(),
                   [&key](const FindEntry& a, const FindEntry& b) {
                     return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                                         [&key](wchar_t x, wchar_t y) { return key(x) < key(y); });
                   });
}

}  // namespace

int getAttributes(std::wstring_view path, uint32_t* out) {
  *out = INVALID_FILE_ATTRIBUTES;
  Located entry;
  if (const int status = locate(path, &entry); status != ERROR_SUCCESS) return status;
  if (!entry.facts) return ERROR_FILE_NOT_FOUND;
  uint32_t stored = 0;
  if (!lookUpAttributes(entry.facts->identity, &stored)) return attributeStoreFailure();
  *out = attributesOf(*entry.facts, stored, entry.isLink() && leadsToFolder(entry));
  return ERROR_SUCCESS;
}

int setAttributes(std::wstring_view path, uint32_t attributes) {
  Located entry;
  if (const int status = locate(path, &entry); status != ERROR_SUCCESS) return status;
  if (!entry.facts) return ERROR_FILE_NOT_FOUND;
  if (hasOtherNames(*entry.facts)) return ERROR_ACCESS_DENIED;
  if (!storeAttributes(entry.facts->identity, attributes & kKeptAttributes)) return attributeStoreFailure();
  return ERROR_SUCCESS;
}

FileHandle::FileHandle(int fd, uint32_t access, uint32_t share, dev_t device, ino_t inode, std::string machinePath)
    : fd_(fd), access_(access), share_(share), device_(device), inode_(inode), machinePath_(std::move(machinePath)) {
  Claims& all = claims();
  std::lock_guard lock(all.mutex);
  all.open.emplace(std::pair{device_, inode_}, Claim{access_, share_, fd_});
}

FileHandle::~FileHandle() {
  {
    Claims& all = claims();
    std::lock_guard lock(all.mutex);
    const auto [first, last] = all.open.equal_range({device_, inode_});
    for (auto it = first; it != last; ++it) {
      if (it->second.fd == fd_) {
        all.open.erase(it);
        break;
      }
    }
  }
  ::close(fd_);
  if ((access_ & GENERIC_WRITE) != 0) renameAfterClosing(machinePath_);
}

int FileHandle::open(std::wstring_view path, uint32_t access, uint32_t share, Disposition disposition,
                     uint32_t flags, std::unique_ptr<FileHandle>* out, bool* existed) {
  out->reset();
  if (existed != nullptr) *existed = false;
  const bool noLinks = (flags & kOpenNoLinks) != 0;
  const machine::Resolve how = noLinks ? machine::noFollow() : machine::follow();
  Located entry;
  if (const int status = locate(path, &entry, !noLinks, how); status != ERROR_SUCCESS) return status;
  const bool truncates = disposition == Disposition::CreateAlways || disposition == Disposition::TruncateExisting;
  if ((disposition == Disposition::TruncateExisting) && (access & GENERIC_WRITE) == 0) return ERROR_INVALID_PARAMETER;
  if (entry.facts) {
    if (entry.isLink()) return ERROR_ACCESS_DENIED;  // only a refused or dangling link is left here
    if (entry.isFolder()) return ERROR_ACCESS_DENIED;
    if (disposition == Disposition::CreateNew) return ERROR_FILE_EXISTS;
    if ((access & GENERIC_WRITE) != 0 || truncates) {
      if (const int status = refuseReadOnly(*entry.facts); status != ERROR_SUCCESS) return status;
    }
    if (inUse(*entry.facts, access | (truncates ? GENERIC_WRITE : 0), share)) return ERROR_SHARING_VIOLATION;
  } else if (disposition == Disposition::OpenExisting || disposition == Disposition::TruncateExisting) {
    return ERROR_FILE_NOT_FOUND;
  }
  // The image layer opens only a regular file, and without waiting on a pipe at the name.
  const int fd = machine::open(entry.machinePath, openFlags(access, disposition, flags), 0644, how);
  if (fd < 0) {
    if (errno == EEXIST) return ERROR_FILE_EXISTS;
    if (errno == EINVAL) return ERROR_ACCESS_DENIED;  // the path was checked above: what is there is no file
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : statusOf(errno);
  }
  const std::optional<EntryFacts> facts = entryFacts(fd, "", true);
  struct stat info;
  if (!facts || ::fstat(fd, &info) != 0 || (noLinks && hasOtherNames(*facts))) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  if (existed != nullptr) *existed = entry.facts.has_value();
  out->reset(new FileHandle(fd, access, share, info.st_dev, info.st_ino, entry.machinePath));
  return ERROR_SUCCESS;
}

int FileHandle::read(void* buffer, size_t size, size_t* got) {
  *got = 0;
  if ((access_ & GENERIC_READ) == 0) return ERROR_ACCESS_DENIED;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) {
      *got = static_cast<size_t>(n);
      return ERROR_SUCCESS;
    }
    if (errno != EINTR) return statusOf(errno);
  }
}

int FileHandle::write(std::string_view data, size_t* written) {
  if (written != nullptr) *written = 0;
  if ((access_ & GENERIC_WRITE) == 0) return ERROR_ACCESS_DENIED;
  return fdio::writeAll(fd_, data, written) ? ERROR_SUCCESS : statusOf(errno);
}

int FileHandle::seek(int64_t offset, int whence, uint64_t* position) {
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) return errno == EINVAL ? ERROR_INVALID_PARAMETER : statusOf(errno);
  if (position != nullptr) *position = static_cast<uint64_t>(at);
  return ERROR_SUCCESS;
}

int FileHandle::size(uint64_t* out) const {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return statusOf(errno);
  *out = static_cast<uint64_t>(info.st_size);
  return ERROR_SUCCESS;
}

int FileHandle::flush() {
  if ((access_ & GENERIC_WRITE) == 0) return ERROR_ACCESS_DENIED;
  return ::fsync(fd_) == 0 ? ERROR_SUCCESS : statusOf(errno);
}

int FileHandle::setTimes(std::optional<struct timespec> /*creation*/, std::optional<struct timespec> lastWrite) {
  if ((access_ & GENERIC_WRITE) == 0) return ERROR_ACCESS_DENIED;
  if (!lastWrite) return ERROR_SUCCESS;
  const struct timespec times[2] = {{0, UTIME_OMIT}, *lastWrite};
  return ::futimens(fd_, times) == 0 ? ERROR_SUCCESS : statusOf(errno);
}

int FileHandle::linkCount(uint64_t* out) const {
  struct stat info;
  if (::fstat(fd_, &info) != 0) return statusOf(errno);
  *out = static_cast<uint64_t>(info.st_nlink);
  return ERROR_SUCCESS;
}

int FileHandle::fileId(FileId* out) const {
  *out = FileId{static_cast<uint64_t>(device_), static_cast<uint64_t>(inode_)};
  return ERROR_SUCCESS;
}

namespace {

// Removes the located file (or link) with `unlink` (0 or -1 with errno set) after the checks of
// deleteFile().
int deleteLocated(const Located& entry, const std::function<int()>& unlink) {
  if (!entry.facts) return ERROR_FILE_NOT_FOUND;
  if (leadsToFolder(entry)) return ERROR_ACCESS_DENIED;
  const std::optional<int> removed =
      removeWithAttributes(entry.facts->identity, !hasOtherNames(*entry.facts), [&](uint32_t stored) {
        if ((stored & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
        if (!entry.isLink() && inUseForRemoval(entry.folderFd(), entry.leaf(), *entry.facts)) {
          return ERROR_SHARING_VIOLATION;
        }
        return unlink() == 0 ? ERROR_SUCCESS : statusOf(errno);
      });
  return removed ? *removed : attributeStoreFailure();
}

}  // namespace

int deleteFile(std::wstring_view path) {
  // Located as unlink resolves a path (no link on the way), the file goes from the folder that
  // resolution checked and holds; any failure but ELOOP is the one a resolution following links
  // meets too. A path with a link on the way is located by following the link, for the checks
  // to see what is there, and its unlink then refuses the link.
  Located entry;
  const int status = locate(path, &entry, false, machine::noFollow());
  if (status == ERROR_SUCCESS) return deleteLocated(entry, [&entry] { return machine::unlink(*entry.resolved); });
  if (errno != ELOOP) return status;
  Located followed;
  const int followedStatus = locate(path, &followed);
  if (followedStatus != ERROR_SUCCESS) return followedStatus;
  return deleteLocated(followed, [&followed] { return machine::unlink(followed.machinePath); });
}

int moveFile(std::wstring_view from, std::wstring_view to, uint32_t flags) {
  Located source, target;
  if (const int status = locate(from, &source); status != ERROR_SUCCESS) return status;
  if (!source.facts) return ERROR_FILE_NOT_FOUND;
  if (const int status = locate(to, &target); status != ERROR_SUCCESS) return status;
  if (!source.isLink() && inUseForRemoval(source.folderFd(), source.leaf(), *source.facts)) {
    return ERROR_SHARING_VIOLATION;
  }
  const bool sameEntry = target.facts && target.facts->identity == source.facts->identity;
  if (sameEntry) {
    // Only the case of the name changes: the image layer found the entry under its old name.
    const std::string newName = wideToUtf8(findFileName(target.full));
    if (::renameat(source.folderFd(), source.leaf(), target.folderFd(), newName.c_str()) != 0) return statusOf(errno);
    if ((flags & MOVEFILE_WRITE_THROUGH) != 0) syncFolderOf(target.full);
    return ERROR_SUCCESS;
  }
  if (target.facts) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return ERROR_ALREADY_EXISTS;
    if (leadsToFolder(target) || source.isFolder()) return ERROR_ACCESS_DENIED;
    if (const int status = refuseReadOnly(*target.facts); status != ERROR_SUCCESS) return status;
    if (!target.isLink() && inUseForRemoval(target.folderFd(), target.leaf(), *target.facts)) {
      return ERROR_SHARING_VIOLATION;
    }
  }
  if (machine::rename(source.machinePath, target.machinePath) != 0) return statusOf(errno);
  if (target.facts) forgetIfLast(*target.facts);
  if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
    syncFolderOf(source.full);
    syncFolderOf(target.full);
  }
  return ERROR_SUCCESS;
}

int copyFile(std::wstring_view from, std::wstring_view to, bool failIfExists) {
  Located source, target;
  if (const int status = locate(from, &source, true); status != ERROR_SUCCESS) return status;
  if (!source.facts) return ERROR_FILE_NOT_FOUND;
  if (source.isFolder()) return ERROR_ACCESS_DENIED;
  if (const int status = locate(to, &target); status != ERROR_SUCCESS) return status;
  if (target.facts) {
    if (failIfExists) return ERROR_FILE_EXISTS;
    if (target.isLink() || target.isFolder() || hasOtherNames(*target.facts)) return ERROR_ACCESS_DENIED;
    if (const int status = refuseReadOnly(*target.facts); status != ERROR_SUCCESS) return status;
    if (inUse(*target.facts, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
      return ERROR_SHARING_VIOLATION;
    }
  }
  if (inUse(*source.facts, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
    return ERROR_SHARING_VIOLATION;
  }
  // Looked up before anything is written: a copy whose attributes are not known is no copy
  // with its attributes.
  uint32_t attributes = 0;
  if (!lookUpAttributes(source.facts->identity, &attributes)) return attributeStoreFailure();
  if (!machine::copyFile(source.machinePath, target.machinePath, !failIfExists)) {
    return errno == EEXIST ? ERROR_FILE_EXISTS : statusOf(errno);
  }
  // The copy takes the source's attributes and no others, also over a file that had some.
  Located copied;
  if (const int status = locate(to, &copied); status != ERROR_SUCCESS) return status;
  if (!copied.facts) return ERROR_FILE_NOT_FOUND;
  if (hasOtherNames(*copied.facts)) return ERROR_SUCCESS;
  if (!storeAttributes(copied.facts->identity, attributes & kKeptAttributes)) return attributeStoreFailure();
  return ERROR_SUCCESS;
}

int createDirectory(std::wstring_view path) {
  Located entry;
  if (const int status = locate(path, &entry); status != ERROR_SUCCESS) return status;
  if (entry.facts) return ERROR_ALREADY_EXISTS;
  if (machine::mkdir(entry.machinePath, 0755) != 0) {
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : statusOf(errno);
  }
  return ERROR_SUCCESS;
}

int createDirectoryTree(std::wstring_view path) {
  if (!hasDriveRoot(path)) return ERROR_BAD_PATHNAME;
  std::wstring full;
  if (const int status = fullPath(path, &full); status != ERROR_SUCCESS) return status;
  if (utf16Length(full) >= kFolderPathLimit) return ERROR_FILENAME_EXCED_RANGE;
  Located entry;
  if (const int status = locate(full, &entry); status != ERROR_SUCCESS && status != ERROR_PATH_NOT_FOUND) {
    return status;
  }
  if (entry.facts) return leadsToFolder(entry) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
  // Each folder on the way, from the drive's root down.
  std::wstring prefix = full.substr(0, 3);
  size_t at = 3;
  while (at < full.size()) {
    size_t end = full.find(L'\\', at);
    if (end == std::wstring::npos) end = full.size();
    prefix = appendPath(prefix, std::wstring_view(full).substr(at, end - at));
    at = end + 1;
    const std::string machinePath = wideToUtf8(redirectedPath(prefix));
    struct stat info;
    if (machine::stat(machinePath, &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
      continue;
    }
    if (errno != ENOENT) return statusOf(errno);
    if (machine::mkdir(machinePath, 0755) != 0 && errno != EEXIST) {
      return errno == ENOENT ? ERROR_PATH_NOT_FOUND : statusOf(errno);
    }
  }
  return ERROR_SUCCESS;
}

int removeDirectory(std::wstring_view path) {
  Located entry;
  if (const int status = locate(path, &entry); status != ERROR_SUCCESS) return status;
  if (!entry.facts) return ERROR_FILE_NOT_FOUND;
  if (entry.isLink()) {
    // A junction goes by itself; what it leads to stays.
    if (machine::exists(entry.machinePath) && !leadsToFolder(entry)) return ERROR_DIRECTORY;
    if (const int status = refuseReadOnly(*entry.facts); status != ERROR_SUCCESS) return status;
    if (machine::unlink(entry.machinePath) != 0) return statusOf(errno);
    forgetIfLast(*entry.facts);
    return ERROR_SUCCESS;
  }
  if (!entry.isFolder()) return ERROR_DIRECTORY;
  if (const int status = refuseReadOnly(*entry.facts); status != ERROR_SUCCESS) return status;
  if (machine::rmdir(entry.machinePath) != 0) return statusOf(errno);
  forgetIfLast(*entry.facts);
  return ERROR_SUCCESS;
}

bool matchesPattern(std::wstring_view name, std::wstring_view pattern) {
  if (pattern == L"*.*" || pattern == L"*") return true;
  // Iterative wildcard match with one back-track point for the last "*".
  size_t n = 0, p = 0, starAt = std::wstring_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || foldCase(pattern[p]) == foldCase(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      starAt = p++;
      resumeAt = n;
    } else if (starAt != std::wstring_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

int listDirectory(std::wstring_view folder, std::wstring_view pattern, std::vector<FindEntry>* out) {
  out->clear();
  Located entry;
  if (const int status = locate(folder, &entry, true); status != ERROR_SUCCESS) return status;
  if (!entry.facts) return ERROR_PATH_NOT_FOUND;
  if (!entry.isFolder()) return ERROR_DIRECTORY;
  const std::optional<std::vector<std::string>> names = machine::list(entry.machinePath);
  if (!names) return statusOf(errno);
  std::map<FileIdentity, uint32_t> stored;
  if (!allStoredAttributes(&stored)) return attributeStoreFailure();
  const int folderFd = ::openat(entry.folderFd(), entry.leaf(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd < 0) return statusOf(errno);
  if (entry.full.size() > 3) {
    for (const char* name : {".", ".."}) {
      if (!matchesPattern(utf8ToWide(name), pattern)) continue;
      if (const auto facts = entryFacts(folderFd, name, false)) out->push_back(findEntry(name, *facts, stored, false));
    }
  }
  describeEntries(folderFd, *names, pattern, stored,
                  [&entry](const std::string& name) { return machine::joinPath(entry.machinePath, name); }, out);
  ::close(folderFd);
  return out->empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

FolderWalk::FolderWalk() : walk_(std::make_unique<machine::FolderWalk>()) {}

FolderWalk::~FolderWalk() = default;

int FolderWalk::start(std::wstring_view path) {
  std::string machinePath;
  if (const int status = toMachinePath(path, &machinePath); status != ERROR_SUCCESS) return status;
  if (walk_->start(machinePath)) return ERROR_SUCCESS;
  // Why it failed, looked at without following anything: what stands there, or a link or a
  // missing folder on the way.
  const int error = errno;
  const std::optional<machine::ResolvedPath> resolved = machine::resolve(machinePath, machine::noFollow(), false);
  if (!resolved) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : statusOf(errno);
  const std::optional<EntryFacts> facts = entryFacts(resolved->parentFd(), resolved->leaf().c_str(), false);
  if (!facts) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : statusOf(errno);
  if (S_ISLNK(facts->mode)) return ERROR_ACCESS_DENIED;
  if (!S_ISDIR(facts->mode)) return ERROR_DIRECTORY;
  return statusOf(error);
}

int FolderWalk::enter(std::wstring_view name) {
  const std::string own = wideToUtf8(name);
  if (walk_->enter(own)) return ERROR_SUCCESS;
  const int error = errno;
  const std::optional<EntryFacts> facts = entryFacts(walk_->fd(), own.c_str(), false);
  if (!facts) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : statusOf(errno);
  if (S_ISLNK(facts->mode)) return ERROR_ACCESS_DENIED;
  if (!S_ISDIR(facts->mode)) return ERROR_DIRECTORY;
  return statusOf(error);
}

int FolderWalk::leave() { return walk_->leave() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED; }

size_t FolderWalk::depth() const { return walk_->depth(); }

std::wstring FolderWalk::startName() const { return utf8ToWide(walk_->startName()); }

int FolderWalk::list(std::wstring_view pattern, std::vector<FindEntry>* out) {
  out->clear();
  const std::optional<std::vector<std::string>> names = walk_->list();
  if (!names) return statusOf(errno);
  std::map<FileIdentity, uint32_t> stored;
  if (!allStoredAttributes(&stored)) return attributeStoreFailure();
  describeEntries(walk_->fd(), *names, pattern, stored,
                  [this](const std::string& name) { return walk_->pathOf(name); }, out);
  return ERROR_SUCCESS;
}

bool FolderWalk::hasOtherNames(std::wstring_view name) {
  const std::string own = wideToUtf8(name);
  const std::optional<EntryFacts> facts = entryFacts(walk_->fd(), own.c_str(), false);
  return facts && winplat::hasOtherNames(*facts);
}

int FolderWalk::getAttributes(std::wstring_view name, uint32_t* out) {
  *out = INVALID_FILE_ATTRIBUTES;
  const std::string own = wideToUtf8(name);
  const std::optional<EntryFacts> facts = entryFacts(walk_->fd(), own.c_str(), false);
  if (!facts) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : statusOf(errno);
  const bool linkToFolder = S_ISLNK(facts->mode) && machine::isDirectory(walk_->pathOf(own));
  uint32_t stored = 0;
  if (!lookUpAttributes(facts->identity, &stored)) return attributeStoreFailure();
  *out = attributesOf(*facts, stored, linkToFolder);
  return ERROR_SUCCESS;
}

int FolderWalk::setAttributes(std::wstring_view name, uint32_t attributes) {
  const std::string own = wideToUtf8(name);
  const std::optional<EntryFacts> facts = entryFacts(walk_->fd(), own.c_str(), false);
  if (!facts) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : statusOf(errno);
  if (winplat::hasOtherNames(*facts)) return ERROR_ACCESS_DENIED;
  if (!storeAttributes(facts->identity, attributes & kKeptAttributes)) return attributeStoreFailure();
  return ERROR_SUCCESS;
}

int FolderWalk::deleteFile(std::wstring_view name) {
  const std::string own = wideToUtf8(name);
  if (own.empty()) return ERROR_ACCESS_DENIED;
  const std::optional<EntryFacts> facts = entryFacts(walk_->fd(), own.c_str(), false);
  if (!facts) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : statusOf(errno);
  const bool link = S_ISLNK(facts->mode);
  if (S_ISDIR(facts->mode) || (link && machine::isDirectory(walk_->pathOf(own)))) return ERROR_ACCESS_DENIED;
  const std::optional<int> removed =
      removeWithAttributes(facts->identity, !winplat::hasOtherNames(*facts), [&](uint32_t stored) {
        if ((stored & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
        if (!link && inUseForRemoval(walk_->fd(), own.c_str(), *facts)) return ERROR_SHARING_VIOLATION;
        return walk_->remove(own, false) == 0 ? ERROR_SUCCESS : statusOf(errno);
      });
  return removed ? *removed : attributeStoreFailure();
}

int FolderWalk::removeDirectory(std::wstring_view name) {
  const std::string own = wideToUtf8(name);
  if (own.empty()) return ERROR_ACCESS_DENIED;
  const std::optional<EntryFacts> facts = entryFacts(walk_->fd(), own.c_str(), false);
  if (!facts) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : statusOf(errno);
  const bool link = S_ISLNK(facts->mode);
  if (link) {
    // A junction goes by itself; what it leads to stays.
    const std::string path = walk_->pathOf(own);
    if (machine::exists(path) && !machine::isDirectory(path)) return ERROR_DIRECTORY;
  } else if (!S_ISDIR(facts->mode)) {
    return ERROR_DIRECTORY;
  }
  if (const int status = refuseReadOnly(*facts); status != ERROR_SUCCESS) return status;
  if (walk_->remove(own, !link) != 0) return statusOf(errno);
  forgetIfLast(*facts);
  return ERROR_SUCCESS;
}

int FolderWalk::setSecurity(std::wstring_view name, std::uint32_t info, const SecurityDescriptor& descriptor) {
  const std::string own = wideToUtf8(name);
  const std::optional<EntryFacts> facts = entryFacts(walk_->fd(), own.c_str(), false);
  if (!facts) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : statusOf(errno);
  if (winplat::hasOtherNames(*facts)) return ERROR_ACCESS_DENIED;
  return detail::applySecurity(detail::fileObjectOf(facts->identity), info, descriptor, ObjectKind::File, true);
}

int FolderWalk::fileId(std::wstring_view name, FileId* out) {
  *out = FileId{};
  const std::string own = name.empty() ? std::string() : walk_->nameOnDisk(wideToUtf8(name));
  const std::optional<EntryFacts> facts = entryFacts(walk_->fd(), own.c_str(), false);
  if (!facts) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : statusOf(errno);
  *out = FileId{static_cast<uint64_t>(facts->identity.device), static_cast<uint64_t>(facts->identity.inode)};
  return ERROR_SUCCESS;
}

int FolderWalk::createDirectory(std::wstring_view name, const SecurityDescriptor* security, FileId* created) {
  if (created != nullptr) *created = FileId{};
  const std::string own = walk_->nameOnDisk(wideToUtf8(name));
  const std::optional<EntryFacts> folder = entryFacts(walk_->fd(), "", false);
  if (!folder) return statusOf(errno);
  if (walk_->makeFolder(own, 0755) != 0) return statusOf(errno);
  const std::optional<EntryFacts> made = entryFacts(walk_->fd(), own.c_str(), false);
  if (!made || !S_ISDIR(made->mode)) return ERROR_ACCESS_DENIED;
  const std::string object = detail::fileObjectOf(made->identity);
  const int status =
      security != nullptr
          ? detail::applySecurity(
                object, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                *security, ObjectKind::File, false)
          : detail::inheritFileSecurity(detail::fileObjectOf(folder->identity), object, true);
  if (status != ERROR_SUCCESS) {
    // A folder without the security it was made with is not the one asked for. The failure
    // to set it is what the caller hears, whether or not the empty folder could go again.
    static_cast<void>(walk_->remove(own, true));
    return status;
  }
  if (created != nullptr) {
    *created = FileId{static_cast<uint64_t>(made->identity.device), static_cast<uint64_t>(made->identity.inode)};
  }
  return ERROR_SUCCESS;
}

int FolderWalk::openFile(std::wstring_view name, uint32_t access, uint32_t share, Disposition disposition,
                         std::unique_ptr<FileHandle>* out, bool* existed) {
  out->reset();
  if (existed != nullptr) *existed = false;
  const std::string own = walk_->nameOnDisk(wideToUtf8(name));
  const std::optional<EntryFacts> folder = entryFacts(walk_->fd(), "", false);
  if (!folder) return statusOf(errno);
  const bool truncates = disposition == Disposition::CreateAlways || disposition == Disposition::TruncateExisting;
  if ((disposition == Disposition::TruncateExisting) && (access & GENERIC_WRITE) == 0) return ERROR_INVALID_PARAMETER;
  std::optional<EntryFacts> facts = entryFacts(walk_->fd(), own.c_str(), false);
  if (!facts && errno != ENOENT) return statusOf(errno);
  if (facts) {
    if (S_ISLNK(facts->mode) || S_ISDIR(facts->mode)) return ERROR_ACCESS_DENIED;
    if (disposition == Disposition::CreateNew) return ERROR_FILE_EXISTS;
    if ((access & GENERIC_WRITE) != 0 || truncates) {
      if (const int status = refuseReadOnly(*facts); status != ERROR_SUCCESS) return status;
    }
    if (inUse(*facts, access | (truncates ? GENERIC_WRITE : 0), share)) return ERROR_SHARING_VIOLATION;
  } else if (disposition == Disposition::OpenExisting || disposition == Disposition::TruncateExisting) {
    return ERROR_FILE_NOT_FOUND;
  }
  const int fd = walk_->openFile(own, openFlags(access, disposition, kOpenNoLinks), 0644);
  if (fd < 0) {
    if (errno == EEXIST) return ERROR_FILE_EXISTS;
    return statusOf(errno);
  }
  const std::optional<EntryFacts> opened = entryFacts(fd, "", true);
  if (!opened || !S_ISREG(opened->mode) || winplat::hasOtherNames(*opened)) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  if (!facts) {
    const int status = detail::inheritFileSecurity(detail::fileObjectOf(folder->identity),
                                                   detail::fileObjectOf(opened->identity), false);
    if (status != ERROR_SUCCESS) {
      // A file without what its folder passes on would be open to anyone. The failure to pass
      // it on is what the caller hears, whether or not the empty file could go again.
      ::close(fd);
      static_cast<void>(walk_->remove(own, false));
      return status;
    }
  }
  if (existed != nullptr) *existed = facts.has_value();
  out->reset(new FileHandle(fd, access, share, opened->identity.device, opened->identity.inode, walk_->pathOf(own)));
  return ERROR_SUCCESS;
}

}  // namespace winplat
