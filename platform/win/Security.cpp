/*
 * Keeps the current token and each object's descriptor in the image's state store: one token row,
 * one descriptor row per object and its access entries numbered by position. Objects are named by
 * strings; files are named by their identity. accessCheck decides rights from a descriptor and a
 * token, and applySecurity is the single write path, used by setNamedSecurity with rights checked
 * and by inheritance without. When the store is missing or has no row, readers fall back to the
 * default token and to a descriptor without an access list, which grants every request.
 */
#include "platform/win/Security.h"

#include <algorithm>
#include <cerrno>

#include "platform/image/MachineFs.h"
#include "platform/win/FileAttributes.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "platform/win/Text.h"
#include "platform/win/StateStore.h"

namespace winplat {
namespace {

// The user of the token that currentToken returns, as elevated, when nothing has been stored.
constexpr const char* kDefaultUser = "S-1-5-21-1000-1000-1000-1001";

// The CHECK keeps the token table to one row. has_dacl tells an object with no list, which grants
// everything, from one with an empty list, which grants only the owner's implicit rights.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS token(id INTEGER PRIMARY KEY CHECK (id = 1), user TEXT NOT NULL,"
    " elevated INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS descriptors(object TEXT PRIMARY KEY, owner TEXT NOT NULL,"
    " grp TEXT NOT NULL, has_dacl INTEGER NOT NULL, protected INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS aces(object TEXT NOT NULL, position INTEGER NOT NULL,"
    " type INTEGER NOT NULL, sid TEXT NOT NULL, mask INTEGER NOT NULL, inheritance INTEGER NOT NULL,"
    " PRIMARY KEY (object, position));";

[[nodiscard]] detail::StateStore* securityStore() { return detail::StateStore::open("security.sqlite", kSchema); }

[[nodiscard]] SecurityDescriptor defaultDescriptor() {
  // No access list, so accessCheck grants any request on an object whose descriptor was never
  // written.
  return SecurityDescriptor{kSidAdministrators, kSidSystem, std::nullopt, false};
}

[[nodiscard]] bool tokenHolds(const Token& token, const std::string& sid) {
  // Membership comes from Token::sids: the user, Everyone, Users and, when elevated,
  // Administrators.
  const std::vector<std::string> sids = token.sids();
  return std::find(sids.begin(), sids.end(), sid) != sids.end();
}

// The facts of the file or folder at `path` (a link at the end is not followed), or a Windows
// error. The path is made full and goes through the 32-bit view of the system folder, as every
// file call of such a program does, so that the access list read or set is the one of the file
// the program's other calls reach.
[[nodiscard]] int fileFacts(std::wstring_view path, EntryFacts* out) {
  std::wstring full;
  if (const int status = fullPath(path, &full); status != ERROR_SUCCESS) return status;
  const std::string machinePath = wideToUtf8(redirectedPath(full));
  std::optional<machine::ResolvedPath> resolved = machine::resolve(machinePath, machine::follow(), false);
  // A missing directory on the way gives path-not-found; any other resolve failure gives access
  // denied.
  if (!resolved) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
  // A leaf of "." is passed as an empty name, so the facts are taken for the entry that parentFd
  // itself stands on.
  const char* leaf = resolved->leaf() == "." ? "" : resolved->leaf().c_str();
  const std::optional<EntryFacts> facts = entryFacts(resolved->parentFd(), leaf, false);
  if (!facts) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  *out = *facts;
  return ERROR_SUCCESS;
}

// Adds the rights to the trustee's entry of that type with the same inheritance, or adds an
// entry.
void mergeEntry(Acl* acl, AceType type, const ExplicitAccess& entry) {
  // Type and inheritance must match too, so granting the same trustee with other inheritance flags
  // adds a second entry.
  auto found = std::find_if(acl->begin(), acl->end(), [&](const Ace& ace) {
    return ace.sid == entry.trustee && ace.type == type && ace.inheritance == entry.inheritance;
  });
  if (found != acl->end()) {
    // Rights are only added; a Grant never narrows an existing entry.
    found->mask |= entry.permissions;
  } else {
    acl->push_back(Ace{type, entry.trustee, entry.permissions, entry.inheritance});
  }
}

}  // namespace

std::vector<std::string> Token::sids() const {
  std::vector<std::string> all{user, kSidEveryone, kSidUsers};
  if (elevated) all.emplace_back(kSidAdministrators);
  return all;
}

// Accepts "S-", a revision of 1 and at least one more part, each part 1 to 10 decimal digits. For
// "S-1-5" the parts are "1" and "5", which is valid. "S-1" has one part, "S-1-" ends in an empty
// part and "S-10-5" fails the revision test.
bool isValidSid(std::string_view sid) {
  if (sid.substr(0, 2) != "S-") return false;
  int parts = 0;
  size_t index = 2;
  // The <= lets a trailing dash yield an empty last part, which is then refused.
  while (index <= sid.size()) {
    const size_t end = std::min(sid.find('-', index), sid.size());
    const std::string_view part = sid.substr(index, end - index);
    if (part.empty() || part.size() > 10 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    ++parts;
    index = end + 1;
  }
  return parts >= 2 && sid.substr(2, 2) == "1-";
}

Token currentToken() {
  Token token{kDefaultUser, true};
  detail::StateStore* store = securityStore();
  if (store == nullptr) return token;
  std::lock_guard<std::recursive_mutex> guard(store->lock());
  detail::Statement query(*store, "SELECT user, elevated FROM token WHERE id = 1");
  // Any nonzero stored value counts as elevated.
  if (query.step() == SQLITE_ROW) token = Token{query.text(0), query.number(1) != 0};
  return token;
}

int setCurrentToken(const Token& token) {
  // Only the user SID is checked.
  if (!isValidSid(token.user)) return ERROR_INVALID_PARAMETER;
  detail::StateStore* store = securityStore();
  if (store == nullptr) return ERROR_ACCESS_DENIED;
  std::lock_guard<std::recursive_mutex> guard(store->lock());
  detail::Statement write(*store, "INSERT OR REPLACE INTO token(id, user, elevated) VALUES (1, ?, ?)");
  write.bind(1, token.user).bind(2, std::int64_t{token.elevated ? 1 : 0});
  return write.run() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Replaces each generic bit with the kind's specific rights and keeps the other bits: GENERIC_READ
// | DELETE on a key becomes KEY_READ | DELETE.
std::uint32_t mapGenericMask(std::uint32_t mask, ObjectKind kind) {
  struct Mapping {
    std::uint32_t read, write, execute, all;
  };
  static constexpr Mapping file{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  static constexpr Mapping key{KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
  const Mapping& table = kind == ObjectKind::File ? file : key;
  std::uint32_t mapped = mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (mask & GENERIC_READ) mapped |= table.read;
  if (mask & GENERIC_WRITE) mapped |= table.write;
  if (mask & GENERIC_EXECUTE) mapped |= table.execute;
  if (mask & GENERIC_ALL) mapped |= table.all;
  return mapped;
}

// Works on a copy of the old list and clears *out first, so an invalid trustee anywhere fails the
// whole call with *out empty and the old list untouched.
int setEntriesInAcl(const std::vector<ExplicitAccess>& entries, const Acl* oldAcl, Acl* out) {
  out->clear();
  Acl acl = oldAcl != nullptr ? *oldAcl : Acl{};
  for (const ExplicitAccess& entry : entries) {
    if (!isValidSid(entry.trustee)) return ERROR_INVALID_PARAMETER;
    switch (entry.mode) {
      case AccessMode::Set:
        // Every entry of the trustee goes, allow and deny alike, before the single allow entry is
        // added.
        std::erase_if(acl, [&](const Ace& ace) { return ace.sid == entry.trustee; });
        acl.push_back(Ace{AceType::Allow, entry.trustee, entry.permissions, entry.inheritance});
        break;
      case AccessMode::Grant:
        mergeEntry(&acl, AceType::Allow, entry);
        break;
      case AccessMode::Deny:
        mergeEntry(&acl, AceType::Deny, entry);
        break;
      case AccessMode::Revoke:
        // Revoke also drops the trustee's denials.
        std::erase_if(acl, [&](const Ace& ace) { return ace.sid == entry.trustee; });
        break;
      default:
        return ERROR_INVALID_PARAMETER;
    }
  }
  // Windows evaluates entries in order and expects denials first: an allow entry placed
  // before a deny would let the denied rights through.
  std::stable_partition(acl.begin(), acl.end(), [](const Ace& ace) { return ace.type == AceType::Deny; });
  *out = std::move(acl);
  return ERROR_SUCCESS;
}

int accessCheck(const SecurityDescriptor& descriptor, const Token& token, std::uint32_t desired,
                ObjectKind kind, std::uint32_t* granted) {
  *granted = 0;
  // MAXIMUM_ALLOWED asks for every right of the kind, and succeeds with whatever part of it is
  // granted.
  const std::uint32_t all = kind == ObjectKind::File ? FILE_ALL_ACCESS : KEY_ALL_ACCESS;
  const bool maximum = (desired & MAXIMUM_ALLOWED) != 0;
  const std::uint32_t wanted = maximum ? all : mapGenericMask(desired, kind);
  if (!descriptor.dacl) {
    *granted = wanted;
    return ERROR_SUCCESS;
  }
  std::uint32_t allowed = 0;
  // The owner always keeps READ_CONTROL and WRITE_DAC and an elevated token always keeps
  // WRITE_OWNER. Because denials mask out rights already allowed, no entry takes these away.
  if (tokenHolds(token, descriptor.owner)) allowed |= READ_CONTROL | WRITE_DAC;
  if (token.elevated) allowed |= WRITE_OWNER;
  std::uint32_t denied = 0;
  for (const Ace& ace : *descriptor.dacl) {
    // Inherit-only entries do not apply to the object itself, and entries for SIDs the token lacks
    // are passed over.
    if ((ace.inheritance & INHERIT_ONLY_ACE) != 0 || !tokenHolds(token, ace.sid)) continue;
    const std::uint32_t mask = mapGenericMask(ace.mask, kind);
    // First match decides each right: a denial counts only for rights not yet granted.
    if (ace.type == AceType::Deny) {
      denied |= mask & ~allowed;
    } else {
      allowed |= mask & ~denied;
    }
  }
  if (maximum) {
    *granted = allowed & ~denied;
    return *granted != 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }
  // Every wanted right must be allowed, and exactly the wanted rights are reported, never the
  // extra ones allowed.
  if ((wanted & ~allowed) != 0) return ERROR_ACCESS_DENIED;
  *granted = wanted;
  return ERROR_SUCCESS;
}

namespace detail {

// Includes the birth time, so a new file that reuses an inode does not take the old file's
// descriptor.
std::string fileObjectOf(const FileIdentity& identity) {
  return "file:" + std::to_string(identity.device) + ":" + std::to_string(identity.inode) + ":" +
         std::to_string(identity.birthSeconds) + "." + std::to_string(identity.birthNanoseconds);
}

SecurityDescriptor storedSecurity(const std::string& object) {
  StateStore* store = securityStore();
  if (store == nullptr) return defaultDescriptor();
  std::lock_guard<std::recursive_mutex> guard(store->lock());
  Statement query(*store, "SELECT owner, grp, has_dacl, protected FROM descriptors WHERE object = ?");
  query.bind(1, object);
  if (query.step() != SQLITE_ROW) return defaultDescriptor();
  // The list stays absent unless has_dacl is set, and entries come back in stored position order,
  // with type 0 as allow and any other value as deny.
  SecurityDescriptor descriptor{query.text(0), query.text(1), std::nullopt, query.number(3) != 0};
  if (query.number(2) != 0) {
    descriptor.dacl.emplace();
    Statement entries(*store, "SELECT type, sid, mask, inheritance FROM aces WHERE object = ? ORDER BY position");
    entries.bind(1, object);
    while (entries.step() == SQLITE_ROW) {
      descriptor.dacl->push_back(Ace{entries.number(0) == 0 ? AceType::Allow : AceType::Deny, entries.text(1),
                                     static_cast<std::uint32_t>(entries.number(2)),
                                     static_cast<std::uint32_t>(entries.number(3))});
    }
  }
  return descriptor;
}

// Parts not named keep their default values, and the protected flag travels with the access list.
SecurityDescriptor selectSecurity(const SecurityDescriptor& full, std::uint32_t info) {
  SecurityDescriptor part;
  if (info & OWNER_SECURITY_INFORMATION) part.owner = full.owner;
  if (info & GROUP_SECURITY_INFORMATION) part.group = full.group;
  if (info & DACL_SECURITY_INFORMATION) {
    part.dacl = full.dacl;
    part.daclProtected = full.daclProtected;
  }
  return part;
}

// SIDs are checked before the store is locked. Setting the access list to nullopt is accepted and
// removes the list.
int applySecurity(const std::string& object, std::uint32_t info, const SecurityDescriptor& descriptor,
                  ObjectKind kind, bool requireRights) {
  StateStore* store = securityStore();
  if (store == nullptr) return ERROR_ACCESS_DENIED;
  const bool setsOwner = (info & OWNER_SECURITY_INFORMATION) != 0;
  const bool setsGroup = (info & GROUP_SECURITY_INFORMATION) != 0;
  const bool setsDacl = (info & DACL_SECURITY_INFORMATION) != 0;
  if ((setsOwner && !isValidSid(descriptor.owner)) || (setsGroup && !isValidSid(descriptor.group))) {
    return ERROR_INVALID_PARAMETER;
  }
  if (setsDacl && descriptor.dacl) {
    for (const Ace& ace : *descriptor.dacl) {
      if (!isValidSid(ace.sid)) return ERROR_INVALID_PARAMETER;
    }
  }
  std::lock_guard<std::recursive_mutex> guard(store->lock());
  // The read, the check and every write run in one transaction, committed only at the end.
  Transaction transaction(*store);
  if (!transaction.begun()) return ERROR_ACCESS_DENIED;
  SecurityDescriptor current = storedSecurity(object);
  const Token token = currentToken();
  // Inheritance at creation passes false here, writing without rights on the child.
  if (requireRights) {
    std::uint32_t needed = 0;
    // Changing the group needs WRITE_OWNER, as changing the owner does.
    if (setsOwner || setsGroup) needed |= WRITE_OWNER;
    if (setsDacl) needed |= WRITE_DAC;
    std::uint32_t granted = 0;
    if (accessCheck(current, token, needed, kind, &granted) != ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
  }
  // Without the restore privilege, which an elevated process does not hold by default, a
  // token can make only itself, or its Administrators group, the owner.
  if (setsOwner && descriptor.owner != token.user &&
      !(token.elevated && descriptor.owner == kSidAdministrators)) {
    return ERROR_INVALID_OWNER;
  }
  if (setsOwner) current.owner = descriptor.owner;
  if (setsGroup) current.group = descriptor.group;
  if (setsDacl) current.dacl = descriptor.dacl;
  // The flags apply whether or not the list is set; with both flags given, unprotected wins
  // because it is applied last.
  if (info & PROTECTED_DACL_SECURITY_INFORMATION) current.daclProtected = true;
  if (info & UNPROTECTED_DACL_SECURITY_INFORMATION) current.daclProtected = false;

  Statement write(*store,
                  "INSERT OR REPLACE INTO descriptors(object, owner, grp, has_dacl, protected) VALUES (?, ?, ?, ?, ?)");
  write.bind(1, object).bind(2, current.owner).bind(3, current.group);
  write.bind(4, std::int64_t{current.dacl ? 1 : 0}).bind(5, std::int64_t{current.daclProtected ? 1 : 0});
  // The object's entries are all deleted and rewritten with positions 0, 1, 2 in list order.
  Statement clear(*store, "DELETE FROM aces WHERE object = ?");
  clear.bind(1, object);
  if (!write.run() || !clear.run()) return ERROR_ACCESS_DENIED;
  if (current.dacl) {
    std::int64_t position = 0;
    for (const Ace& ace : *current.dacl) {
      Statement entry(*store,
                      "INSERT INTO aces(object, position, type, sid, mask, inheritance) VALUES (?, ?, ?, ?, ?, ?)");
      entry.bind(1, object).bind(2, position++).bind(3, std::int64_t{ace.type == AceType::Allow ? 0 : 1});
      entry.bind(4, ace.sid).bind(5, std::int64_t{ace.mask}).bind(6, std::int64_t{ace.inheritance});
      if (!entry.run()) return ERROR_ACCESS_DENIED;
    }
  }
  return transaction.commit() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

namespace {

enum class Child { Key, Folder, File };

// The entries a new child of `kind` takes from its parent's list, as Windows passes them on:
// to a key or folder the entries that pass on to sub-containers (and, to a folder, those
// that pass on to files only, kept for its own files as inherit-only entries); to a file those
// that pass on to files. A CREATOR OWNER entry gives its rights to `owner` and, in a
// container, passes on further down itself.
[[nodiscard]] Acl inheritedEntries(const Acl& from, Child kind, const std::string& owner) {
  const bool container = kind != Child::File;
  Acl inherited;
  for (const Ace& ace : from) {
    const bool toContainers = (ace.inheritance & CONTAINER_INHERIT_ACE) != 0;
    const bool toObjects = (ace.inheritance & OBJECT_INHERIT_ACE) != 0;
    const bool propagates = (ace.inheritance & NO_PROPAGATE_INHERIT_ACE) == 0;
    // Only the two inherit bits pass on, and NO_PROPAGATE clears them. A key entry with
    // CONTAINER_INHERIT and NO_PROPAGATE thus reaches the child key as an effective entry that
    // goes no further. The parent's INHERIT_ONLY bit is dropped, so the entry takes effect on the
    // child.
    const std::uint32_t passedOn = propagates ? (ace.inheritance & SUB_CONTAINERS_AND_OBJECTS_INHERIT) : 0;
    if (container && !toContainers) {
      // Kept, without effect on the folder itself, for the files made in it.
      if (kind == Child::Folder && toObjects && propagates) {
        inherited.push_back(Ace{ace.type, ace.sid, ace.mask, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | INHERITED_ACE});
      }
      continue;
    }
    // A file takes only entries that pass on to objects.
    if (!container && !toObjects) continue;
    if (ace.sid == kSidCreatorOwner) {
      // The creator's rights become the new owner's; the entry itself passes on further down.
      inherited.push_back(Ace{ace.type, owner, ace.mask, INHERITED_ACE});
      if (container && propagates) {
        inherited.push_back(Ace{ace.type, ace.sid, ace.mask, passedOn | INHERIT_ONLY_ACE | INHERITED_ACE});
      }
      continue;
    }
    // A file's copy carries only INHERITED_ACE, so it passes nothing on.
    inherited.push_back(Ace{ace.type, ace.sid, ace.mask, (container ? passedOn : 0) | INHERITED_ACE});
  }
  std::stable_partition(inherited.begin(), inherited.end(), [](const Ace& ace) { return ace.type == AceType::Deny; });
  return inherited;
}

// Gives `child` what it inherits from `parent`'s list: nothing when the parent has none.
// Returns 0 or the status of the store's write.
[[nodiscard]] int inherit(const std::string& parent, const std::string& child, Child kind) {
  const SecurityDescriptor from = storedSecurity(parent);
  // A child of a parent without a list keeps the descriptor it has, including its owner.
  if (!from.dacl) return ERROR_SUCCESS;
  const Token token = currentToken();
  const std::string owner = token.elevated ? kSidAdministrators : token.user;
  // Writes only the owner and the list; the child's group keeps its stored value.
  return applySecurity(child, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                       SecurityDescriptor{owner, {}, inheritedEntries(*from.dacl, kind, owner), false},
                       kind == Child::Key ? ObjectKind::Key : ObjectKind::File, false);
}

}  // namespace

int inheritSecurity(const std::string& parent, const std::string& child) { return inherit(parent, child, Child::Key); }

int inheritFileSecurity(const std::string& parent, const std::string& child, bool folder) {
  return inherit(parent, child, folder ? Child::Folder : Child::File);
}

// The two deletes run outside a transaction; false when the store is missing or either delete
// fails.
bool forgetSecurity(const std::string& object) {
  StateStore* store = securityStore();
  if (store == nullptr) return false;
  std::lock_guard<std::recursive_mutex> guard(store->lock());
  Statement descriptors(*store, "DELETE FROM descriptors WHERE object = ?");
  Statement entries(*store, "DELETE FROM aces WHERE object = ?");
  return descriptors.bind(1, object).run() && entries.bind(1, object).run();
}

}  // namespace detail

// READ_CONTROL is needed whatever parts `info` names.
int getNamedSecurity(std::wstring_view path, std::uint32_t info, SecurityDescriptor* out) {
  *out = SecurityDescriptor{};
  EntryFacts facts;
  if (const int status = fileFacts(path, &facts); status != ERROR_SUCCESS) return status;
  const SecurityDescriptor full = detail::storedSecurity(detail::fileObjectOf(facts.identity));
  std::uint32_t granted = 0;
  if (accessCheck(full, currentToken(), READ_CONTROL, ObjectKind::File, &granted) != ERROR_SUCCESS) {
    return ERROR_ACCESS_DENIED;
  }
  *out = detail::selectSecurity(full, info);
  return ERROR_SUCCESS;
}

int setNamedSecurity(std::wstring_view path, std::uint32_t info, const SecurityDescriptor& descriptor) {
  EntryFacts facts;
  if (const int status = fileFacts(path, &facts); status != ERROR_SUCCESS) return status;
  // Setting is refused when hasOtherNames holds for the entry, which getNamedSecurity does not
  // check.
  if (hasOtherNames(facts)) return ERROR_ACCESS_DENIED;
  return detail::applySecurity(detail::fileObjectOf(facts.identity), info, descriptor, ObjectKind::File, true);
}

}  // namespace winplat
