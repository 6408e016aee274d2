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
