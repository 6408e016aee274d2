// Restoring the hosts file from its backup.
#include <gtest/gtest.h>

#include <string>

#include "Tarnwick/Source/tests/TarnwickLibrary.h"
#include "platform/image/Faults.h"

namespace tarnwick_testing {
namespace {

const char* const kPatterns[] = {"[^,\\s]*blocked\\.test[^,\\s]*", nullptr};

TEST(RevertHostFile, RestoresTheOriginalBytesAfterACleanUpAndConsumesTheBackup) {
  const std::string before = "# hosts\r\n127.0.0.1 blocked.test, keep.test\r\n\r\n::1 x\rend";
  HostsImage image(before);
  TarnwickLibrary library;
  int count = -1;
  ASSERT_EQ(library.cleanHostFileForDomains(kPatterns, &count), 0);
  ASSERT_NE(image.hosts(), before);

  EXPECT_EQ(library.revertHostFile(), 0);
  EXPECT_EQ(image.hosts(), before);
  EXPECT_FALSE(image.exists(kBackupPath));
  // The backup is consumed: a second restore finds none and changes nothing.
  EXPECT_EQ(library.revertHostFile(), 2);
  EXPECT_EQ(image.hosts(), before);
}

TEST(RevertHostFile, WithoutBackupLeavesTheHostsFileUnchanged) {
  HostsImage image("127.0.0.1 keep.test\n");
  TarnwickLibrary library;

  EXPECT_EQ(library.revertHostFile(), 2);
  EXPECT_EQ(image.hosts(), "127.0.0.1 keep.test\n");
}

TEST(RevertHostFile, RestoresAMissingHostsFile) {
  HostsImage image(std::nullopt);
  image.builder().file(kBackupPath, "127.0.0.1 keep.test\n");
  TarnwickLibrary library;

  EXPECT_EQ(library.revertHostFile(), 0);
  EXPECT_EQ(image.hosts(), "127.0.0.1 keep.test\n");
}

TEST(RevertHostFile, BackupThatIsAFolderIsNotMoved) {
  HostsImage image("127.0.0.1 keep.test\n");
  image.builder().file("/private/etc/hosts_bkup/entry", "kept");
  TarnwickLibrary library;

  EXPECT_EQ(library.revertHostFile(), 3);
  EXPECT_EQ(image.hosts(), "127.0.0.1 keep.test\n");
  EXPECT_EQ(image.builder().read("/private/etc/hosts_bkup/entry"), "kept");
}

TEST(RevertHostFile, FailedMoveKeepsBothFiles) {
  HostsImage image("127.0.0.1 cleaned\n");
  image.builder().file(kBackupPath, "127.0.0.1 original\n");
  TarnwickLibrary library;
  machine::failRemovalUnder(kBackupPath);

  EXPECT_EQ(library.revertHostFile(), 3);
  machine::clearFaults();
  EXPECT_EQ(image.hosts(), "127.0.0.1 cleaned\n");
  EXPECT_EQ(image.backup(), "127.0.0.1 original\n");
}

}  // namespace
}  // namespace tarnwick_testing
