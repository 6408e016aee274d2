// Security identifiers, access lists and owners of files and registry keys, and the access
// check that the file and registry stand-ins apply.
//
// Descriptors live in "<image>/.machine/security.sqlite", files keyed by the identity of the
// entry on disk (FileAttributes.h: device, inode and birth time), so that what a call changes is
// the object it reached, whatever name leads there later; keys by the registry's own key number. An object without a stored descriptor has the Administrators
// group as owner, SYSTEM as group and no access list, which grants everything, as Windows
// does for an object without a DACL.
//
// The process's token (its user and whether it runs elevated) is kept in the same store so
// that every process of a test sees one identity; setCurrentToken() is for fixtures. Without
// a stored token the process runs elevated as the user S-1-5-21-1000-1000-1000-1001.
//
// A new registry key inherits, as on Windows, the entries of its parent's list that pass on
// to sub-containers (marked INHERITED_ACE; a CREATOR OWNER entry becomes one for the new
// owner); its owner is the token's user, or Administrators for an elevated token.
// Simplifications, stated for the callers: a list set on an object is not pushed down to its
// existing children, and a file or folder made by path takes no inherited entries (a stored
// list covers its file only; one made in a folder the caller holds open inherits as on
// Windows, Files.h); CREATOR OWNER entries never match a token, as they apply only to
// inheritance.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winplat {

struct FileIdentity;

inline constexpr const char* kSidEveryone = "S-1-1-0";
inline constexpr const char* kSidCreatorOwner = "S-1-3-0";
inline constexpr const char* kSidSystem = "S-1-5-18";
inline constexpr const char* kSidAdministrators = "S-1-5-32-544";
inline constexpr const char* kSidUsers = "S-1-5-32-545";
inline constexpr const char* kSidPowerUsers = "S-1-5-32-547";

// Standard and generic rights.
inline constexpr std::uint32_t DELETE = 0x00010000;
inline constexpr std::uint32_t READ_CONTROL = 0x00020000;
inline constexpr std::uint32_t WRITE_DAC = 0x00040000;
inline constexpr std::uint32_t WRITE_OWNER = 0x00080000;
inline constexpr std::uint32_t SYNCHRONIZE = 0x00100000;
inline constexpr std::uint32_t MAXIMUM_ALLOWED = 0x02000000;
inline constexpr std::uint32_t GENERIC_ALL = 0x10000000;
inline constexpr std::uint32_t GENERIC_EXECUTE = 0x20000000;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr std::uint32_t GENERIC_READ = 0x80000000;

// File rights.
inline constexpr std::uint32_t FILE_READ_DATA = 0x0001;
inline constexpr std::uint32_t FILE_WRITE_DATA = 0x0002;
inline constexpr std::uint32_t FILE_ALL_ACCESS = 0x001F01FF;
inline constexpr std::uint32_t FILE_GENERIC_READ = 0x00120089;
inline constexpr std::uint32_t FILE_GENERIC_WRITE = 0x00120116;
inline constexpr std::uint32_t FILE_GENERIC_EXECUTE = 0x001200A0;

// Registry key rights.
inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t KEY_NOTIFY = 0x0010;
inline constexpr std::uint32_t KEY_CREATE_LINK = 0x0020;
inline constexpr std::uint32_t KEY_READ = 0x00020019;
inline constexpr std::uint32_t KEY_WRITE = 0x00020006;
inline constexpr std::uint32_t KEY_EXECUTE = 0x00020019;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0x000F003F;

// Security information flags.
inline constexpr std::uint32_t OWNER_SECURITY_INFORMATION = 0x00000001;
inline constexpr std::uint32_t GROUP_SECURITY_INFORMATION = 0x00000002;
inline constexpr std::uint32_t DACL_SECURITY_INFORMATION = 0x00000004;
inline constexpr std::uint32_t UNPROTECTED_DACL_SECURITY_INFORMATION = 0x20000000;
inline constexpr std::uint32_t PROTECTED_DACL_SECURITY_INFORMATION = 0x80000000;

// Entry inheritance flags.
inline constexpr std::uint32_t OBJECT_INHERIT_ACE = 0x1;
inline constexpr std::uint32_t CONTAINER_INHERIT_ACE = 0x2;
inline constexpr std::uint32_t NO_PROPAGATE_INHERIT_ACE = 0x4;
inline constexpr std::uint32_t INHERIT_ONLY_ACE = 0x8;
inline constexpr std::uint32_t INHERITED_ACE = 0x10;
inline constexpr std::uint32_t SUB_CONTAINERS_AND_OBJECTS_INHERIT = 0x3;

enum class ObjectKind { File, Key };
enum class AceType { Allow = 0, Deny = 1 };

struct Ace {
  AceType type = AceType::Allow;
  std::string sid;
  std::uint32_t mask = 0;
  std::uint32_t inheritance = 0;
  friend bool operator==(const Ace&, const Ace&) = default;
};
using Acl = std::vector<Ace>;

// Values as the system numbers them.
enum class AccessMode { Grant = 1, Set = 2, Deny = 3, Revoke = 4 };
enum class TrusteeKind { Unknown = 0, User = 1, Group = 2, Domain = 3, Alias = 4, WellKnownGroup = 5 };

struct ExplicitAccess {
  std::string trustee;  // a SID string
  TrusteeKind kind = TrusteeKind::Unknown;
  std::uint32_t permissions = 0;
  AccessMode mode = AccessMode::Set;
  std::uint32_t inheritance = 0;
};

struct SecurityDescriptor {
  std::string owner;
  std::string group;
  std::optional<Acl> dacl;  // nullopt: no access list, everything granted
  bool daclProtected = false;
  friend bool operator==(const SecurityDescriptor&, const SecurityDescriptor&) = default;
};

struct Token {
  std::string user;
  bool elevated = true;
  // The SIDs the access check matches entries against: the user, Everyone, Users, and
  // Administrators when elevated.
  [[nodiscard]] std::vector<std::string> sids() const;
};

// "S-1-<authority>(-<sub-authority>)*" with decimal numbers.
[[nodiscard]] bool isValidSid(std::string_view sid);

// The process's token, and a fixture's way to set it for the image. setCurrentToken returns
// 0, or 87 for an invalid SID.
[[nodiscard]] Token currentToken();
[[nodiscard]] int setCurrentToken(const Token& token);

// Maps GENERIC_* bits of `mask` to the rights of the object kind and drops them.
[[nodiscard]] std::uint32_t mapGenericMask(std::uint32_t mask, ObjectKind kind);

// Merges `entries` into a copy of `oldAcl` (none: an empty list) and stores the result in
// *out. Set removes the trustee's allow and deny entries and adds an allow entry; Grant adds
// the rights to the trustee's allow entry; Deny adds a deny entry; Revoke removes the
// trustee's entries. Deny entries are kept before allow entries. Returns 0, or 87 (and an
// empty *out) for an invalid trustee or mode.
[[nodiscard]] int setEntriesInAcl(const std::vector<ExplicitAccess>& entries, const Acl* oldAcl, Acl* out);

// The access check: on success stores the granted rights in *granted and returns 0; returns
// 5 (and 0 in *granted) when a requested right is not granted. MAXIMUM_ALLOWED asks for
// every right the descriptor grants. The owner always holds READ_CONTROL and WRITE_DAC, and
// an elevated token WRITE_OWNER (the take-ownership privilege).
[[nodiscard]] int accessCheck(const SecurityDescriptor& descriptor, const Token& token, std::uint32_t desired,
                              ObjectKind kind, std::uint32_t* granted);

// Security of a file or folder by its Windows path (the last component is not followed when
// it is a link: a junction carries its own descriptor). getNamedSecurity stores the parts
// `info` asks for in *out and returns 0, 2 (missing) or 3 (missing folder on the way), or 5
// when the token may not read it. setNamedSecurity returns 0, 2, 3, 5 when the token lacks
// WRITE_DAC or WRITE_OWNER, or 1307 for an owner the token may not set (only itself, or the
// Administrators group when elevated). A file with more than one name (a hard link) keeps its
// owner, group and access list, which are also those of its other names (maybe a system
// file's): setNamedSecurity returns 5 for it.
[[nodiscard]] int getNamedSecurity(std::wstring_view path, std::uint32_t info, SecurityDescriptor* out);
[[nodiscard]] int setNamedSecurity(std::wstring_view path, std::uint32_t info, const SecurityDescriptor& descriptor);

namespace detail {
// The security store's name of the file or folder `identity`.
[[nodiscard]] std::string fileObjectOf(const FileIdentity& identity);
// Stored descriptor of an object of the security store (fileObjectOf(), "key:<number>"); the
// default one when none is stored.
[[nodiscard]] SecurityDescriptor storedSecurity(const std::string& object);
// Applies the parts of `descriptor` that `info` names, with the rights checks of
// setNamedSecurity; `requireRights` false skips them (the caller checked its handle).
[[nodiscard]] int applySecurity(const std::string& object, std::uint32_t info, const SecurityDescriptor& descriptor,
                                ObjectKind kind, bool requireRights);
// Gives a new registry key `child` what it inherits from `parent`'s list (nothing when the
// parent has no list). Returns 0, or the status of the store's write: a key without what it
// inherits would stand open to everyone.
[[nodiscard]] int inheritSecurity(const std::string& parent, const std::string& child);
// Gives a new file or folder (`folder`) `child` what it inherits from the list of `parent`,
// the folder it was made in, as on Windows (nothing when the parent has no list). Only the
// calls that make an entry in a folder they hold (FolderWalk of Files.h) apply it.
// Returns 0, or the status of the store's write.
[[nodiscard]] int inheritFileSecurity(const std::string& parent, const std::string& child, bool folder);
// Drops an object's descriptor (its object was deleted). False when the store cannot be
// written: a later object under the same name would take the descriptor over.
[[nodiscard]] bool forgetSecurity(const std::string& object);
// Copies the parts `info` names from `full`.
[[nodiscard]] SecurityDescriptor selectSecurity(const SecurityDescriptor& full, std::uint32_t info);
}  // namespace detail

}  // namespace winplat
