/*
 * Tests the folder guards a cleaner consults. They answer whether a folder is protected from
 * removal, why a path is refused as a user's home (a HomeRefusal value), whether a path is root's
 * own home, and whether a folder may be one below which things are removed. Paths match regardless
 * of case, doubled or trailing slashes, "." parts and some other spellings of the same names. The
 * users and their homes come from the image's configuration, so each change to it is followed by
 * machine::reloadMachineConfig before the guards are asked.
 */
#include "platform/mac/ProtectedFolders.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/image/MachineConfig.h"
#include "testing/ImageBuilder.h"

namespace {

TEST(ProtectedFolders, SystemHomeAndSharedFoldersAreProtectedInAnySpelling) {
  testing_support::ImageBuilder image;
  // alice comes from addUser and builder only from "user builder" entries, which place a home
  // outside /Users that the cases below protect.
  image.addUser("alice", 501, 20);
  image.setConfig("user builder", "uid", "600")
      .setConfig("user builder", "gid", "20")
      .setConfig("user builder", "home", "/opt/builder");
  machine::reloadMachineConfig();
  struct Case {
    const char* path;
    bool isProtected;
  };
  // An empty or relative path and one with ".." count as protected, while "." parts and extra
  // slashes are dropped before matching. Protection is of the named folder, not its subtree:
  // "/usr/local/Product" and "/Applications/Product.app" are not protected. Some deeper folders
  // still are, such as a folder just below /Library/Application Support, a volume's top in
  // /Volumes, and a home's Library, Applications and Preferences. "/private/varnish" is not
  // protected, so /private/var matches only whole components.
  const Case cases[] = {
      {"/", true},
      {"//", true},
      {"", true},
      {"relative/folder", true},
      {"/Applications/Tool/..", true},
      {"/Applications/./Tool", false},
      {"/Applications", true},
      {"/applications/", true},
      {"/Applications/Utilities", true},
      {"/Library", true},
      {"/Library/Application Support", true},
      {"/Library/Application Support/Korvo", true},
      {"/Library/Application Support/Korvo/Product", false},
      {"/Library/Fonts", true},
      {"/Library/ColorSync/Profiles", true},
      {"/System", true},
      {"/Developer", true},
      {"/Users", true},
      {"/Users/Shared", true},
      {"/Volumes", true},
      {"/Volumes/Data/Product", false},
      {"/Volumes/Data", true},
      {"/volumes/Data/", true},
      {"/Users/alice", true},
      {"/Users/nobody-listed", true},
      {"/Users/alice/Library", true},
      {"/Users/alice/Library/Application Support", true},
      {"/Users/alice/Library/Preferences", true},
      {"/Users/alice/Applications", true},
      {"/Users/alice/Library/Application Support/Product", false},
      {"/opt/builder", true},
      {"/opt/builder/Library", true},
      {"/opt/builder/Product", false},
      {"/var/root", true},
      {"/private/var/root", true},
      {"/PRIVATE/var/root/", true},
      {"/private/var/root/Library", true},
      {"/private/var/root/Product", false},
      {"/private/varnish", false},
      {"/usr", true},
      {"/usr/local", true},
      {"/usr/local/Product", false},
      {"/private", true},
      {"/private/tmp", true},
      {"/tmp", true},
      {"/tmp/Product", false},
      {"/etc", true},
      {"/private/etc", true},
      {"/sbin", true},
      {"/Applications/Product.app", false},
      // Other spellings the disk takes for the same names.
      {"/Users/\xC5\xBFhared", true},
      {"/Networ\xE2\x84\xAA", true},
      {"/Librar\xE2\x80\x8By", true},
      {"/LIBRARY/Application Support/Korvo", true},
      {"/\xE2\x80\x8B/Library", true},
      {"/Pri\xE2\x80\x8Dvate/var/root", true},
      {"/pr\xC4\xB1" "vate/var/root", false},  // U+0131 dotless i: another folder
      // The folders the system mounts disks and shares in, and the tops of those mounted.
      {"/Network", true},
      {"/Network/Servers", true},
      {"/Network/Servers/files", false},
      {"/home", true},
      {"/home/alice", true},
      {"/net", true},
      {"/.vol", true},
      {"/.VOL", true},
  };
  // The path is printed in quotes so that a failure shows an empty path or a trailing slash
  // plainly.
  for (const Case& test : cases) {
    EXPECT_EQ(macplat::isProtectedFolder(test.path), test.isProtected) << '"' << test.path << '"';
  }
}

// A home is where the cleaner makes its user's folders and removes what the list names below
// a home: never the root, a system, shared or mount folder or one above it, a folder below a
// system folder, another user's home or a folder around one; and only a folder of that user
// that is there, reached without a link.
TEST(ProtectedFolders, FoldersThatCannotBeAUsersHome) {
  // Six folders are made and owned by alice's uid 501 and gid 20, so each passes the ownership
  // check for her.
  testing_support::ImageBuilder image;
  image.addUser("alice", 501, 20).addUser("bob", 502, 20);
  for (const char* home : {"/Volumes/Data/Users/alice", "/Network/Servers/files/Users/alice", "/Users/Shared/alice",
                           "/opt/builder", "/Users/carol/root", "/Users/dave"}) {
    image.folder(home).owner(home, 501, 20);
  }
  // A file where a folder is needed is NotAFolder even though alice owns it.
  image.file("/Users/alice-file", "not a folder").owner("/Users/alice-file", 501, 20);
  image.folder("/Users/shared-by-link/alice").owner("/Users/shared-by-link/alice", 501, 20);
  // /Users/linked leads by a relative target to /Users/shared-by-link, so the alice folder there
  // is reached through a link; /Users/alice-link is itself a link to /Users/carol.
  image.link("/Users/linked", "shared-by-link");
  image.link("/Users/alice-link", "carol");
  image.link("/Users/bob/elsewhere", "/Users/dave");
  // bob's home of record is set to a link leading to /Users/dave; the reload makes homeRefusal see
  // it.
  image.setConfig("user bob", "home", "/Users/bob/elsewhere");
  machine::reloadMachineConfig();
  using macplat::HomeRefusal;
  struct Case {
    const char* home;
    uid_t user;
    HomeRefusal refusal;
  };
  // Where two refusals could apply, the cases fix which wins: "/var/root" for 501 is another
  // user's home rather than below a system folder, and "/Users/bob/elsewhere", itself a link, is
  // another user's home rather than a link on the way. "/private/varnish" is not a protected
  // folder but is still refused as below a system folder. Tops of mount folders are refused, while
  // a user folder deeper in a mounted volume or share is accepted.
  const Case cases[] = {
      {"/Users/alice", 501, HomeRefusal::None},
      {"/Users/alice/", 501, HomeRefusal::None},
      {"/Volumes/Data/Users/alice", 501, HomeRefusal::None},
      {"/Network/Servers/files/Users/alice", 501, HomeRefusal::None},
      {"/Users/Shared/alice", 501, HomeRefusal::None},
      {"/opt/builder", 501, HomeRefusal::None},
      {"/var/root", 0, HomeRefusal::None},
      {"/Users/../private/etc", 501, HomeRefusal::NotPlain},
      {"Users/alice", 501, HomeRefusal::NotPlain},
      {"/Users/\xE2\x80\x8B/alice", 501, HomeRefusal::NotPlain},
      {"/", 501, HomeRefusal::ProtectedOrAbove},
      {"//.", 0, HomeRefusal::ProtectedOrAbove},
      {"/Users", 501, HomeRefusal::ProtectedOrAbove},
      {"/users/shared", 501, HomeRefusal::ProtectedOrAbove},
      {"/Users/\xC5\xBFhared", 501, HomeRefusal::ProtectedOrAbove},
      {"/Library", 501, HomeRefusal::ProtectedOrAbove},
      {"/Librar\xE2\x80\x8By", 501, HomeRefusal::ProtectedOrAbove},
      {"/Library/ColorSync", 501, HomeRefusal::ProtectedOrAbove},
      {"/Library/Application Support/Korvo", 501, HomeRefusal::ProtectedOrAbove},
      {"/Applications", 501, HomeRefusal::ProtectedOrAbove},
      {"/Volumes/Data", 501, HomeRefusal::ProtectedOrAbove},
      {"/Network", 501, HomeRefusal::ProtectedOrAbove},
      {"/Networ\xE2\x84\xAA", 501, HomeRefusal::ProtectedOrAbove},
      {"/Network/alice", 501, HomeRefusal::ProtectedOrAbove},
      {"/home", 501, HomeRefusal::ProtectedOrAbove},
      {"/home/alice", 501, HomeRefusal::ProtectedOrAbove},
      {"/.vol", 501, HomeRefusal::ProtectedOrAbove},
      {"/private", 501, HomeRefusal::ProtectedOrAbove},
      {"/private/etc", 501, HomeRefusal::ProtectedOrAbove},
      {"/etc/", 501, HomeRefusal::ProtectedOrAbove},
      {"/usr/local", 0, HomeRefusal::ProtectedOrAbove},
      {"/var/root", 501, HomeRefusal::AnotherUsersHome},
      {"/private/var/root", 501, HomeRefusal::AnotherUsersHome},
      {"/Users/bob/elsewhere", 501, HomeRefusal::AnotherUsersHome},
      {"/USERS/BOB/elsewhere/alice", 501, HomeRefusal::AnotherUsersHome},
      {"/Users/bob", 501, HomeRefusal::AnotherUsersHome},
      {"/Users/alice", 502, HomeRefusal::AnotherUsersHome},
      // bob's home is reached through a link: the folder it leads to is his all the same.
      {"/Users/dave", 501, HomeRefusal::AnotherUsersHome},
      {"/private/etc/alice", 501, HomeRefusal::BelowSystemFolder},
      {"/System/Library/alice", 501, HomeRefusal::BelowSystemFolder},
      {"/USR/share/alice", 501, HomeRefusal::BelowSystemFolder},
      {"/Library/Preferences", 501, HomeRefusal::BelowSystemFolder},
      {"/private/var/db/alice", 501, HomeRefusal::BelowSystemFolder},
      {"/var/root/alice", 0, HomeRefusal::BelowSystemFolder},
      {"/bin/alice", 501, HomeRefusal::BelowSystemFolder},
      {"/private/varnish", 501, HomeRefusal::BelowSystemFolder},
      {"/.vol/1/2", 501, HomeRefusal::BelowSystemFolder},
      {"/Users/linked/alice", 501, HomeRefusal::LinkOnTheWay},
      {"/Users/alice-link", 501, HomeRefusal::LinkOnTheWay},
      {"/opt/alice", 501, HomeRefusal::NotAFolder},
      {"/Volumes/Backup/alice", 501, HomeRefusal::NotAFolder},
      {"/Users/alice-file", 501, HomeRefusal::NotAFolder},
      {"/Users/carol", 503, HomeRefusal::NotTheUsers},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(macplat::homeRefusal(test.home, test.user), test.refusal) << '"' << test.home << "\" " << test.user;
  }
  // homeRefusal only inspects: the missing folders it refused as NotAFolder are still not created.
  EXPECT_FALSE(image.exists("/opt/alice"));
  EXPECT_FALSE(image.exists("/Volumes/Backup"));
  // Root's home of record is another user's home to everyone else; for root only the system's
  // own "/var/root" may lie below a system folder, whatever the table names.
  image.setConfig("user root", "uid", "0")
      .setConfig("user root", "gid", "0")
      .setConfig("user root", "home", "/Users/carol/root");
  machine::reloadMachineConfig();
  EXPECT_EQ(macplat::homeRefusal("/Users/carol/root", 501), HomeRefusal::AnotherUsersHome);
  EXPECT_EQ(macplat::homeRefusal("/users/CAROL/root/", 501), HomeRefusal::AnotherUsersHome);
  // /Users/carol now holds root's home of record, so for 501 it is refused as a folder around
  // another user's home.
  EXPECT_EQ(macplat::homeRefusal("/Users/carol", 501), HomeRefusal::AnotherUsersHome);
  // The folder is owned by 501, so naming it as root's home in the table does not make it root's:
  // NotTheUsers.
  EXPECT_EQ(macplat::homeRefusal("/Users/carol/root", 0), HomeRefusal::NotTheUsers);
  // Once the table names another home for root, /var/root is no longer a user's home to 501 and
  // falls under the system-folder refusal.
  EXPECT_EQ(macplat::homeRefusal("/var/root", 501), HomeRefusal::BelowSystemFolder);
  EXPECT_EQ(macplat::homeRefusal("/var/root", 0), HomeRefusal::None);
  // Here the table's home for root is a real folder below /private/etc, and it is still refused.
  image.folder("/private/etc/x").setConfig("user root", "home", "/private/etc/x");
  machine::reloadMachineConfig();
  EXPECT_EQ(macplat::homeRefusal("/private/etc/x", 0), HomeRefusal::BelowSystemFolder);
}

// Root's own home is the system's, whatever the users table names for root.
TEST(ProtectedFolders, RootsOwnHomeInAnySpelling) {
  testing_support::ImageBuilder image;
  image.setConfig("user root", "uid", "0").setConfig("user root", "gid", "0").setConfig("user root", "home",
                                                                                      "/Users/Shared/root");
  machine::reloadMachineConfig();
  // Only /var/root and /private/var/root count, in any case and with extra slashes, "." parts or a
  // trailing slash; a ".." part, a relative path, a folder below or above, and the configured home
  // do not.
  const std::pair<const char*, bool> cases[] = {
      {"/var/root", true},        {"/private/var/root", true}, {"/VAR/Root/", true},
      {"//var/./root", true},     {"/var/root/x", false},      {"/var", false},
      {"/Users/Shared/root", false}, {"/var/../var/root", false}, {"var/root", false},
  };
  for (const auto& [home, own] : cases) EXPECT_EQ(macplat::isRootsOwnHome(home), own) << home;
}

// Products are installed into shared folders too; only the root, a home and a folder reached
// through a link (whatever its name says) are no product's install folder.
TEST(ProtectedFolders, FoldersBelowWhichACleanerMayRemove) {
  // Three links in /Applications lead to the root, by a relative target to Foo, and back to
  // /Applications itself, so Linked/Bar names a real folder through a link.
  testing_support::ImageBuilder image;
  image.addUser("alice", 501, 20)
      .folder("/Applications/Foo")
      .link("/Applications/Root", "/")
      .link("/Applications/Alias", "Foo")
      .link("/Applications/Linked", "/Applications")
      .folder("/Applications/Bar");
  machine::reloadMachineConfig();
  // Protected folders such as /Applications may still be install folders, and a missing one
  // passes. Homes, whether listed, unlisted or root's in either spelling, do not, nor do the root,
  // a ".." part, a relative path and any path crossing a link.
  const std::pair<const char*, bool> cases[] = {
      {"/Applications/Foo", true},
      {"/Applications/Missing", true},
      {"/Applications/Foo/", true},
      {"/Applications", true},
      {"/Applications/Utilities", true},
      {"/Library/Application Support/Korvo", true},
      {"/Applications/Foo/..", false},
      {"/Users/nobody-listed/", false},
      {"/var/root", false},
      {"/private/var/root", false},
      {"/", false},
      {"//", false},
      {"/Users/alice", false},
      {"Applications/Foo", false},
      {"/Applications/Root", false},
      {"/Applications/Alias", false},
      {"/Applications/Linked/Bar", false},
      {"/Applications/Linked/Missing", false},
  };
  for (const auto& [path, mayRemove] : cases) {
    EXPECT_EQ(macplat::mayRemoveBelowFolder(path), mayRemove) << '"' << path << '"';
  }
}

}  // namespace
