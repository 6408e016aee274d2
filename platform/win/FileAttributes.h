// The stand-in's store of the attributes a Linux file system does not keep (read-only,
// hidden, system, archive), in "<image>/.machine/file_attributes.tsv". Internal to
// win_platform.
//
// An entry is keyed by the identity of the file on disk: device, inode and birth time, so
// that attributes follow a moved file, and a new file that reuses the inode of a deleted one
// does not inherit them. Every change locks the store file (flock) and stamps it with a new
// last-write time, so processes sharing an image see one store; a look-up reads the file
// (under a shared lock) only when its stamp moved since this process last read it. The file
// stays open in the process between accesses.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>

namespace winplat {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t birthSeconds = 0;
  uint32_t birthNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
  auto operator<=>(const FileIdentity&) const = default;
};

struct EntryFacts {
  FileIdentity identity;
  mode_t mode = 0;
  uint64_t size = 0;
  uint64_t links = 0;
  struct timespec lastWrite {};
};

// Facts of entry `name` in folder `folderFd` (a link itself unless `follow`; an empty name
// means `folderFd` itself); nullopt with
// errno set when it cannot be read.
[[nodiscard]] std::optional<EntryFacts> entryFacts(int folderFd, const char* name, bool follow);
// The facts of a statx result read with STATX_BASIC_STATS | STATX_BTIME.
[[nodiscard]] EntryFacts factsOf(const struct statx& info);
// Whether the entry is a file (or a file link) with more than one name. A hard link shares its
// attributes, security and times with its other names, wherever they are (a system file's
// among them), so no call changes those of such a file; removing one of its names leaves them
// with the others.
[[nodiscard]] bool hasOtherNames(const EntryFacts& facts);

// The stored attributes of an entry. A store that cannot be read tells nothing, and "none
// stored" would be read as a file that is not read-only: stores the attributes in *out (0
// when none are stored) and returns true; returns false with errno set, and 0 in *out, when
// the store cannot be read.
[[nodiscard]] bool lookUpAttributes(const FileIdentity& identity, uint32_t* out);
// Every stored entry in *out (one read of the store, for listings); false with errno set, and
// *out empty, when the store cannot be read.
[[nodiscard]] bool allStoredAttributes(std::map<FileIdentity, uint32_t>* out);
// Replaces the stored attributes of an entry (0 forgets it). Returns false with errno set when
// the store cannot be written.
[[nodiscard]] bool storeAttributes(const FileIdentity& identity, uint32_t attributes);
// Removes an entry under one exclusive hold of the store, so that no other process stores
// attributes for it between the check and the removal: calls `remove` with the entry's stored
// attributes (0 when none are stored) and, when it returns 0 (a removal done) and `forget`,
// forgets them. Returns what `remove` returned. When the store cannot be read, calls nothing
// and returns nullopt with errno set: a read-only entry must not go for want of knowing it is
// one. `remove` must not use the store itself.
[[nodiscard]] std::optional<int> removeWithAttributes(const FileIdentity& identity, bool forget,
                                                      const std::function<int(uint32_t)>& remove);

}  // namespace winplat
