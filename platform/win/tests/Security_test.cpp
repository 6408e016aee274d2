/*
 * Checks the emulated Windows security layer. It covers how setEntriesInAcl merges explicit
 * entries into an access list and how accessCheck grants rights from an owner, a token and an
 * ordered entry list. It also checks SID syntax, and how descriptors set and read by path attach
 * to files, links, redirected system folders and children created through a FolderWalk. The
 * named-security tests share a fixture that builds a fresh Windows image holding one program file.
 * Some tests call setCurrentToken partway through, and later calls in the same test then act as
 * that token.
 */
#include "platform/win/Security.h"

#include <gtest/gtest.h>

#include "platform/win/Files.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;

// A user SID outside the well-known groups, used as the token's user and sometimes as an owner.
constexpr const char* kAlice = "S-1-5-21-1-2-3-1001";

// Builds an explicit entry whose trustee kind is WellKnownGroup, passed on to both subfolders and
// files.
ExplicitAccess entry(const char* sid, std::uint32_t rights, AccessMode mode) {
  return ExplicitAccess{sid, TrusteeKind::WellKnownGroup, rights, mode, SUB_CONTAINERS_AND_OBJECTS_INHERIT};
}

// Allow and deny entries carry the same inheritance flags that entry() uses, so merged results
// compare equal to these.
Ace allow(const char* sid, std::uint32_t mask) { return Ace{AceType::Allow, sid, mask, SUB_CONTAINERS_AND_OBJECTS_INHERIT}; }
Ace deny(const char* sid, std::uint32_t mask) { return Ace{AceType::Deny, sid, mask, SUB_CONTAINERS_AND_OBJECTS_INHERIT}; }

TEST(SetEntriesInAclTest, ModesMergeAsTheSystemMergesThem) {
  // old holds a deny and an allow for Users, plus an allow for System, so every mode has entries
  // of the trustee to act on.
  const Acl old{deny(kSidUsers, DELETE), allow(kSidUsers, GENERIC_READ), allow(kSidSystem, GENERIC_ALL)};
  struct Case {
    const char* what;
    ExplicitAccess change;
    Acl expected;
  };
  // Set removes all of the trustee's entries and appends a fresh allow. Grant ORs into the
  // existing allow in place. Deny is inserted after the existing denies and ahead of all allows.
  // Revoke removes the trustee entirely.
  const Case cases[] = {
      {"set drops the trustee's allow and deny entries", entry(kSidUsers, GENERIC_WRITE, AccessMode::Set),
       {allow(kSidSystem, GENERIC_ALL), allow(kSidUsers, GENERIC_WRITE)}},
      {"grant adds to the trustee's allow entry", entry(kSidUsers, GENERIC_WRITE, AccessMode::Grant),
       {deny(kSidUsers, DELETE), allow(kSidUsers, GENERIC_READ | GENERIC_WRITE), allow(kSidSystem, GENERIC_ALL)}},
      {"deny goes before every allow entry", entry(kSidSystem, DELETE, AccessMode::Deny),
       {deny(kSidUsers, DELETE), deny(kSidSystem, DELETE), allow(kSidUsers, GENERIC_READ), allow(kSidSystem, GENERIC_ALL)}},
      {"revoke drops the trustee", entry(kSidUsers, 0, AccessMode::Revoke), {allow(kSidSystem, GENERIC_ALL)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Acl result;
    ASSERT_EQ(setEntriesInAcl({c.change}, &old, &result), ERROR_SUCCESS);
    EXPECT_EQ(result, c.expected);
  }
  Acl result{allow(kSidUsers, 1)};
  // A malformed SID fails with ERROR_INVALID_PARAMETER and clears the output list, even though it
  // held an entry before.
  EXPECT_EQ(setEntriesInAcl({entry("S-1-x", GENERIC_ALL, AccessMode::Set)}, &old, &result), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(result.empty());
  // A null old list is treated as empty, so the result holds only the new entry.
  EXPECT_EQ(setEntriesInAcl({entry(kSidUsers, GENERIC_ALL, AccessMode::Set)}, nullptr, &result), ERROR_SUCCESS);
  EXPECT_EQ(result, Acl{allow(kSidUsers, GENERIC_ALL)});
}

TEST(AccessCheckTest, Rules) {
  // The second Token field marks an elevated token; both tokens share Alice's SID.
  const Token admin{kAlice, true};
  const Token user{kAlice, false};
  std::uint32_t granted = 0;
  // No access list: everything.
  EXPECT_EQ(accessCheck(SecurityDescriptor{kSidSystem, kSidSystem, std::nullopt, false}, user, KEY_ALL_ACCESS,
                        ObjectKind::Key, &granted),
            ERROR_SUCCESS);
  // An empty list grants nothing, except the owner's READ_CONTROL and WRITE_DAC.
  const SecurityDescriptor empty{kAlice, kSidSystem, Acl{}, false};
  // On a failed check, granted is set to 0.
  EXPECT_EQ(accessCheck(empty, user, KEY_READ, ObjectKind::Key, &granted), ERROR_ACCESS_DENIED);
  EXPECT_EQ(granted, 0u);
  // Alice owns this descriptor, so she gets READ_CONTROL and WRITE_DAC even with no entries.
  EXPECT_EQ(accessCheck(empty, user, READ_CONTROL | WRITE_DAC, ObjectKind::Key, &granted), ERROR_SUCCESS);
  // The owner is System rather than Alice, so the implicit WRITE_DAC does not apply.
  EXPECT_EQ(accessCheck(SecurityDescriptor{kSidSystem, kSidSystem, Acl{}, false}, user, WRITE_DAC, ObjectKind::Key, &granted),
            ERROR_ACCESS_DENIED);
  // Administrators count only for an elevated token; generic rights map per object kind.
  const SecurityDescriptor admins{kSidSystem, kSidSystem, Acl{allow(kSidAdministrators, GENERIC_ALL)}, false};
  // Through the elevated token, GENERIC_ALL for Administrators maps to key rights that include
  // DELETE and KEY_SET_VALUE.
  EXPECT_EQ(accessCheck(admins, admin, DELETE | KEY_SET_VALUE, ObjectKind::Key, &granted), ERROR_SUCCESS);
  EXPECT_EQ(accessCheck(admins, user, DELETE, ObjectKind::Key, &granted), ERROR_ACCESS_DENIED);
  const SecurityDescriptor readers{kSidSystem, kSidSystem, Acl{allow(kSidUsers, GENERIC_READ)}, false};
  // GENERIC_READ maps to FILE_READ_DATA for a file and to query and enumerate rights for a key.
  EXPECT_EQ(accessCheck(readers, user, FILE_READ_DATA, ObjectKind::File, &granted), ERROR_SUCCESS);
  EXPECT_EQ(accessCheck(readers, user, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, ObjectKind::Key, &granted), ERROR_SUCCESS);
  EXPECT_EQ(accessCheck(readers, user, GENERIC_WRITE, ObjectKind::File, &granted), ERROR_ACCESS_DENIED);
  // A deny entry first wins over a later allow; MAXIMUM_ALLOWED leaves the denied rights out.
  const SecurityDescriptor denied{kSidSystem, kSidSystem, Acl{deny(kSidEveryone, DELETE), allow(kSidUsers, GENERIC_ALL)}, false};
  EXPECT_EQ(accessCheck(denied, user, DELETE, ObjectKind::Key, &granted), ERROR_ACCESS_DENIED);
  // The user matches Everyone and Users, so MAXIMUM_ALLOWED yields GENERIC_ALL's key rights minus
  // the DELETE that the earlier deny entry removed.
  EXPECT_EQ(accessCheck(denied, user, MAXIMUM_ALLOWED, ObjectKind::Key, &granted), ERROR_SUCCESS);
  EXPECT_EQ(granted, KEY_ALL_ACCESS & ~DELETE);
  // An inherit-only entry passes rights on and grants nothing here; CREATOR OWNER never matches.
  const SecurityDescriptor inheritOnly{
      kSidSystem, kSidSystem,
      Acl{Ace{AceType::Allow, kSidUsers, GENERIC_ALL, INHERIT_ONLY_ACE | CONTAINER_INHERIT_ACE}, allow(kSidCreatorOwner, GENERIC_ALL)},
      false};
  // Neither entry applies at check time, so nothing is granted.
  EXPECT_EQ(accessCheck(inheritOnly, user, KEY_READ, ObjectKind::Key, &granted), ERROR_ACCESS_DENIED);
}

TEST(SidTest, Validity) {
  // Any number of decimal subauthorities is accepted after "S-1-", including large ones.
  for (const char* good : {"S-1-1-0", "S-1-5-32-544", "S-1-5-21-1004336348-1177238915-682003330-1001"}) {
    EXPECT_TRUE(isValidSid(good)) << good;
  }
  // These are refused: a missing or wrong revision, an empty or trailing component, a lowercase
  // prefix, trailing letters, and a plain name.
  for (const char* bad : {"", "S-1", "S-2-5-18", "S-1-5-", "S-1--5", "s-1-5-18", "S-1-5-18x", "Everyone"}) {
    EXPECT_FALSE(isValidSid(bad)) << bad;
  }
}

// Each test gets its own Windows image with app.exe already present.
class NamedSecurityTest : public ::testing::Test {
 protected:
  NamedSecurityTest() : image_(ImageBuilder::Os::Windows) {
    image_.file("C:\\Program Files\\Korvo\\app.exe", "x");
  }
  ImageBuilder image_;
};

// Setting with PROTECTED_DACL_SECURITY_INFORMATION makes the last descriptor field read back as
// true. The group, left empty, also reads back empty.
TEST_F(NamedSecurityTest, OwnerAndListRoundTripOnTheCanonicalFile) {
  const Acl acl{allow(kSidAdministrators, GENERIC_ALL), allow(kSidUsers, GENERIC_READ)};
  ASSERT_EQ(setNamedSecurity(L"C:\\Program Files\\Korvo\\app.exe",
                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             SecurityDescriptor{kSidAdministrators, {}, acl, false}),
            ERROR_SUCCESS);
  SecurityDescriptor read;
  // The same file under another case and another spelling of its folder.
  ASSERT_EQ(getNamedSecurity(L"c:\\PROGRAM FILES\\korvo\\..\\Korvo\\APP.EXE",
                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &read),
            ERROR_SUCCESS);
  EXPECT_EQ(read, (SecurityDescriptor{kSidAdministrators, {}, acl, true}));
  ASSERT_EQ(getNamedSecurity(L"C:\\Program Files\\Korvo", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &read),
            ERROR_SUCCESS);
  // A folder never given a list reads back with no list at all, not an empty one.
  EXPECT_FALSE(read.dacl.has_value());
  // A missing leaf gives ERROR_FILE_NOT_FOUND, and a missing parent folder gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(getNamedSecurity(L"C:\\Program Files\\Korvo\\missing.exe", DACL_SECURITY_INFORMATION, &read), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(getNamedSecurity(L"C:\\Program Files\\Missing\\app.exe", DACL_SECURITY_INFORMATION, &read), ERROR_PATH_NOT_FOUND);
}

// The descriptor belongs to the file that was reached, not to its name: it moves with the file,
// and whatever takes the name later starts without it.
TEST_F(NamedSecurityTest, TheDescriptorStaysWithTheFileNotItsName) {
  const SecurityDescriptor descriptor{kSidAdministrators, {}, Acl{{AceType::Allow, kSidUsers, FILE_GENERIC_READ, 0}}, false};
  ASSERT_EQ(setNamedSecurity(L"C:\\Program Files\\Korvo\\app.exe", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                             descriptor),
            ERROR_SUCCESS);
  ASSERT_EQ(moveFile(L"C:\\Program Files\\Korvo\\app.exe", L"C:\\Program Files\\Korvo\\moved.exe", 0), ERROR_SUCCESS);
  // A new file takes over the old name only after the move.
  image_.file("C:\\Program Files\\Korvo\\app.exe", "new");
  SecurityDescriptor read;
  ASSERT_EQ(getNamedSecurity(L"C:\\Program Files\\Korvo\\moved.exe", DACL_SECURITY_INFORMATION, &read), ERROR_SUCCESS);
  EXPECT_EQ(read.dacl, descriptor.dacl);
  ASSERT_EQ(getNamedSecurity(L"C:\\Program Files\\Korvo\\app.exe", DACL_SECURITY_INFORMATION, &read), ERROR_SUCCESS);
  EXPECT_FALSE(read.dacl.has_value());
}

TEST_F(NamedSecurityTest, OwnerMustBeTheTokenOrAdministrators) {
  const std::wstring path = L"C:\\Program Files\\Korvo\\app.exe";
  // Everyone as owner needs a privilege an elevated process does not hold by default.
  EXPECT_EQ(setNamedSecurity(path, OWNER_SECURITY_INFORMATION, SecurityDescriptor{kSidEveryone, {}, {}, false}),
            ERROR_INVALID_OWNER);
  ASSERT_EQ(setCurrentToken(Token{kAlice, false}), ERROR_SUCCESS);
  // Once the token is not elevated, Administrators is refused as owner, while the token's own SID
  // is accepted.
  EXPECT_EQ(setNamedSecurity(path, OWNER_SECURITY_INFORMATION, SecurityDescriptor{kSidAdministrators, {}, {}, false}),
            ERROR_INVALID_OWNER);
  EXPECT_EQ(setNamedSecurity(path, OWNER_SECURITY_INFORMATION, SecurityDescriptor{kAlice, {}, {}, false}), ERROR_SUCCESS);
}

TEST_F(NamedSecurityTest, RightsOfTheListApplyToChangingIt) {
  const std::wstring path = L"C:\\Program Files\\Korvo\\app.exe";
  ASSERT_EQ(setNamedSecurity(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                             SecurityDescriptor{kSidAdministrators, {}, Acl{allow(kSidUsers, GENERIC_READ)}, false}),
            ERROR_SUCCESS);
  ASSERT_EQ(setCurrentToken(Token{kAlice, false}), ERROR_SUCCESS);
  // Users hold only GENERIC_READ and Alice does not own the file, so removing the list is refused
  // and the list survives.
  EXPECT_EQ(setNamedSecurity(path, DACL_SECURITY_INFORMATION, SecurityDescriptor{{}, {}, std::nullopt, false}),
            ERROR_ACCESS_DENIED);
  SecurityDescriptor read;
  ASSERT_EQ(getNamedSecurity(path, DACL_SECURITY_INFORMATION, &read), ERROR_SUCCESS);
  EXPECT_TRUE(read.dacl.has_value());
  // Elevated, the owner group may rewrite it.
  ASSERT_EQ(setCurrentToken(Token{kAlice, true}), ERROR_SUCCESS);
  // Elevated, Alice acts for the owning Administrators group, whose implicit WRITE_DAC lets her
  // drop the list.
  EXPECT_EQ(setNamedSecurity(path, DACL_SECURITY_INFORMATION, SecurityDescriptor{{}, {}, std::nullopt, false}), ERROR_SUCCESS);
}

TEST_F(NamedSecurityTest, ALinkCarriesItsOwnDescriptor) {
  // Only the link is created, so its descriptor starts separate from the target's.
  image_.link("C:\\Users\\Public\\junction", "C:\\Program Files\\Korvo\\app.exe");
  ASSERT_EQ(setNamedSecurity(L"C:\\Users\\Public\\junction", DACL_SECURITY_INFORMATION,
                             SecurityDescriptor{{}, {}, Acl{allow(kSidEveryone, GENERIC_ALL)}, false}),
            ERROR_SUCCESS);
  SecurityDescriptor target;
  ASSERT_EQ(getNamedSecurity(L"C:\\Program Files\\Korvo\\app.exe", DACL_SECURITY_INFORMATION, &target), ERROR_SUCCESS);
  // Setting the link's list leaves the target without one.
  EXPECT_FALSE(target.dacl.has_value());
}

TEST_F(NamedSecurityTest, SystemFolderOfA32BitProgramIsTheOneItsFileCallsReach) {
  // A 64-bit image and a 32-bit program: System32 is the 32-bit folder for every call.
  image_.file("C:\\Windows\\SysWOW64\\Haldermo\\stub.exe", "x");
  // The System32 path lands on the SysWOW64 folder.
  ASSERT_EQ(setNamedSecurity(L"C:\\Windows\\System32\\Haldermo", DACL_SECURITY_INFORMATION,
                             SecurityDescriptor{{}, {}, Acl{allow(kSidUsers, GENERIC_READ)}, false}),
            ERROR_SUCCESS);
  SecurityDescriptor read;
  ASSERT_EQ(getNamedSecurity(L"C:\\Windows\\SysWOW64\\Haldermo", DACL_SECURITY_INFORMATION, &read), ERROR_SUCCESS);
  EXPECT_EQ(read.dacl, (Acl{allow(kSidUsers, GENERIC_READ)}));
  // A file below the redirected folder is also reachable through the System32 spelling.
  ASSERT_EQ(getNamedSecurity(L"C:\\Windows\\System32\\Haldermo\\stub.exe", DACL_SECURITY_INFORMATION, &read),
            ERROR_SUCCESS);
}

// A file or folder made in a folder the caller holds takes what the folder's list passes on,
// by Windows' rules; the new entry's owner is Administrators for an elevated token.
TEST_F(NamedSecurityTest, WhatAFolderPassesOnToWhatIsMadeInIt) {
  constexpr std::uint32_t kInherited = INHERITED_ACE;
  struct Case {
    const char* what;
    Ace parent;
    Acl file;
    Acl folder;
  };
  // A file child keeps only object-inherited entries, marked INHERITED_ACE. A folder child keeps
  // the inheritance flags, and an object-only entry becomes inherit-only there so it still reaches
  // files further down. NO_PROPAGATE_INHERIT_ACE gives both children a plain inherited entry that
  // passes nothing further. INHERIT_ONLY_ACE in the parent is dropped in children. CREATOR OWNER
  // becomes an entry for the new owner, Administrators, and a folder also keeps an inherit-only
  // CREATOR OWNER copy.
  const Case cases[] = {
      {"to both", Ace{AceType::Allow, kSidUsers, FILE_GENERIC_READ, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
       Acl{{AceType::Allow, kSidUsers, FILE_GENERIC_READ, kInherited}},
       Acl{{AceType::Allow, kSidUsers, FILE_GENERIC_READ, SUB_CONTAINERS_AND_OBJECTS_INHERIT | kInherited}}},
      {"to files only", Ace{AceType::Allow, kSidEveryone, FILE_GENERIC_WRITE, OBJECT_INHERIT_ACE},
       Acl{{AceType::Allow, kSidEveryone, FILE_GENERIC_WRITE, kInherited}},
       Acl{{AceType::Allow, kSidEveryone, FILE_GENERIC_WRITE, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE | kInherited}}},
      {"to folders only", Ace{AceType::Allow, kSidUsers, FILE_GENERIC_EXECUTE, CONTAINER_INHERIT_ACE}, Acl{},
       Acl{{AceType::Allow, kSidUsers, FILE_GENERIC_EXECUTE, CONTAINER_INHERIT_ACE | kInherited}}},
      {"one level only", Ace{AceType::Deny, kSidUsers, DELETE, SUB_CONTAINERS_AND_OBJECTS_INHERIT | NO_PROPAGATE_INHERIT_ACE},
       Acl{{AceType::Deny, kSidUsers, DELETE, kInherited}}, Acl{{AceType::Deny, kSidUsers, DELETE, kInherited}}},
      {"inherit-only in the parent",
       Ace{AceType::Allow, kSidAdministrators, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT | INHERIT_ONLY_ACE},
       Acl{{AceType::Allow, kSidAdministrators, FILE_ALL_ACCESS, kInherited}},
       Acl{{AceType::Allow, kSidAdministrators, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT | kInherited}}},
      {"creator owner", Ace{AceType::Allow, kSidCreatorOwner, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
       Acl{{AceType::Allow, kSidAdministrators, FILE_ALL_ACCESS, kInherited}},
       Acl{{AceType::Allow, kSidAdministrators, FILE_ALL_ACCESS, kInherited},
           {AceType::Allow, kSidCreatorOwner, FILE_ALL_ACCESS,
            SUB_CONTAINERS_AND_OBJECTS_INHERIT | INHERIT_ONLY_ACE | kInherited}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    image_.folder("C:\\Parent");
    // Each case replaces the parent's list with one entry before creating children.
    ASSERT_EQ(setNamedSecurity(L"C:\\Parent", DACL_SECURITY_INFORMATION, SecurityDescriptor{{}, {}, Acl{c.parent}, false}),
              ERROR_SUCCESS);
    FolderWalk walk;
    ASSERT_EQ(walk.start(L"C:\\Parent"), ERROR_SUCCESS);
    std::unique_ptr<FileHandle> file;
    ASSERT_EQ(walk.openFile(L"made.txt", GENERIC_WRITE, 0, Disposition::CreateNew, &file), ERROR_SUCCESS);
    ASSERT_EQ(walk.createDirectory(L"Made"), ERROR_SUCCESS);
    SecurityDescriptor read;
    ASSERT_EQ(getNamedSecurity(L"C:\\Parent\\made.txt", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &read),
              ERROR_SUCCESS);
    EXPECT_EQ(read, (SecurityDescriptor{kSidAdministrators, {}, c.file, false}));
    ASSERT_EQ(getNamedSecurity(L"C:\\Parent\\Made", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &read),
              ERROR_SUCCESS);
    EXPECT_EQ(read, (SecurityDescriptor{kSidAdministrators, {}, c.folder, false}));
    // Closes the new file's handle before deleting it.
    file.reset();
    // Removing both children lets the next case create them again under its own parent entry.
    ASSERT_EQ(walk.deleteFile(L"made.txt"), ERROR_SUCCESS);
    ASSERT_EQ(walk.removeDirectory(L"Made"), ERROR_SUCCESS);
  }
  // A folder without a list passes on nothing, and a file made by its path takes nothing.
  image_.folder("C:\\Plain");
  FolderWalk walk;
  ASSERT_EQ(walk.start(L"C:\\Plain"), ERROR_SUCCESS);
  std::unique_ptr<FileHandle> file;
  ASSERT_EQ(walk.openFile(L"made.txt", GENERIC_WRITE, 0, Disposition::CreateNew, &file), ERROR_SUCCESS);
  // C:\Parent still holds the last case's inheritable list, so this file shows that creating a
  // file by its path alone inherits nothing.
  ASSERT_EQ(FileHandle::open(L"C:\\Parent\\by-path.txt", GENERIC_WRITE, 0, Disposition::CreateNew, 0, &file),
            ERROR_SUCCESS);
  for (const wchar_t* path : {L"C:\\Plain\\made.txt", L"C:\\Parent\\by-path.txt"}) {
    SecurityDescriptor read;
    ASSERT_EQ(getNamedSecurity(path, DACL_SECURITY_INFORMATION, &read), ERROR_SUCCESS);
    EXPECT_FALSE(read.dacl.has_value());
  }
}

}  // namespace
}  // namespace winplat
