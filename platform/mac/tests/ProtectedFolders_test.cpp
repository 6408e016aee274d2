#include "platform/mac/ProtectedFolders.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/image/MachineConfig.h"
#include "testing/ImageBuilder.h"

namespace {

TEST(ProtectedFolders, SystemHomeAndSharedFoldersAreProtectedInAnySpelling) {
  testing_support::ImageBuilder image;
  image.addUser("alice", 501, 20);
  image.setConfig("user builder", "uid", "600")
      .setConfig("user builder", "gid", "20")
      .setConfig("user builder", "home", "/opt/builder");
  machine::reloadMachineConfig();
  struct Case {
    const char* path;
    bool isProtected;
  };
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
  };
  for (const Case& test : cases) {
    EXPECT_EQ(macplat::isProtectedFolder(test.path), test.isProtected) << '"' << test.path << '"';
  }
}

// A home is where the cleaner makes its user's folders and removes what the list names below
// a home: never the root, a system or shared folder or one above it, a folder below a system
// folder, or root's home for anyone but root.
TEST(ProtectedFolders, FoldersThatCannotBeAUsersHome) {
  testing_support::ImageBuilder image;
  image.addUser("alice", 501, 20);
  machine::reloadMachineConfig();
  using macplat::HomeRefusal;
  struct Case {
    const char* home;
    uid_t user;
    HomeRefusal refusal;
  };
  const Case cases[] = {
      {"/Users/alice", 501, HomeRefusal::None},
      {"/Users/alice/", 501, HomeRefusal::None},
      {"/Volumes/Data/Users/alice", 501, HomeRefusal::None},
      {"/Network/Servers/files/Users/alice", 501, HomeRefusal::None},
      {"/Users/Shared/alice", 501, HomeRefusal::None},
      {"/opt/builder", 501, HomeRefusal::None},
      {"/var/root", 0, HomeRefusal::None},
      {"/PRIVATE/var/root/", 0, HomeRefusal::None},
      {"/Users/../private/etc", 501, HomeRefusal::NotPlain},
      {"Users/alice", 501, HomeRefusal::NotPlain},
      {"/", 501, HomeRefusal::ProtectedOrAbove},
      {"//.", 0, HomeRefusal::ProtectedOrAbove},
      {"/Users", 501, HomeRefusal::ProtectedOrAbove},
      {"/users/shared", 501, HomeRefusal::ProtectedOrAbove},
      {"/Library", 501, HomeRefusal::ProtectedOrAbove},
      {"/Library/ColorSync", 501, HomeRefusal::ProtectedOrAbove},
      {"/Library/Application Support/Korvo", 501, HomeRefusal::ProtectedOrAbove},
      {"/Applications", 501, HomeRefusal::ProtectedOrAbove},
      {"/Volumes/Data", 501, HomeRefusal::ProtectedOrAbove},
      {"/private", 501, HomeRefusal::ProtectedOrAbove},
      {"/private/etc", 501, HomeRefusal::ProtectedOrAbove},
      {"/etc/", 501, HomeRefusal::ProtectedOrAbove},
      {"/usr/local", 0, HomeRefusal::ProtectedOrAbove},
      {"/var/root", 501, HomeRefusal::RootsHome},
      {"/private/var/root", 501, HomeRefusal::RootsHome},
      {"/private/etc/alice", 501, HomeRefusal::BelowSystemFolder},
      {"/System/Library/alice", 501, HomeRefusal::BelowSystemFolder},
      {"/USR/share/alice", 501, HomeRefusal::BelowSystemFolder},
      {"/Library/Preferences", 501, HomeRefusal::BelowSystemFolder},
      {"/private/var/db/alice", 501, HomeRefusal::BelowSystemFolder},
      {"/var/root/alice", 0, HomeRefusal::BelowSystemFolder},
      {"/bin/alice", 501, HomeRefusal::BelowSystemFolder},
      {"/private/varnish", 501, HomeRefusal::BelowSystemFolder},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(macplat::homeRefusal(test.home, test.user), test.refusal) << '"' << test.home << "\" " << test.user;
  }
  // Root's home is the one machine.conf names.
  image.setConfig("user root", "uid", "0").setConfig("user root", "gid", "0").setConfig("user root", "home", "/Users/root");
  machine::reloadMachineConfig();
  EXPECT_EQ(macplat::homeRefusal("/Users/root", 501), HomeRefusal::RootsHome);
  EXPECT_EQ(macplat::homeRefusal("/users/ROOT/", 501), HomeRefusal::RootsHome);
  EXPECT_EQ(macplat::homeRefusal("/Users/root", 0), HomeRefusal::None);
  EXPECT_EQ(macplat::homeRefusal("/var/root", 501), HomeRefusal::BelowSystemFolder);
}

// Products are installed into shared folders too; only the root, a home and a folder reached
// through a link (whatever its name says) are no product's install folder.
TEST(ProtectedFolders, FoldersBelowWhichACleanerMayRemove) {
  testing_support::ImageBuilder image;
  image.addUser("alice", 501, 20)
      .folder("/Applications/Foo")
      .link("/Applications/Root", "/")
      .link("/Applications/Alias", "Foo")
      .link("/Applications/Linked", "/Applications")
      .folder("/Applications/Bar");
  machine::reloadMachineConfig();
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
