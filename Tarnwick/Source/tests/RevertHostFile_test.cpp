// Restoring the hosts file from its backup.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Tarnwick/Source/tests/TarnwickLibrary.h"
#include "platform/image/Faults.h"
#include "platform/image/MachineFs.h"

namespace tarnwick_testing {
namespace {

// The pattern list ends with a null entry, as the exported function needs.
const char* const kPatterns[] = {"[^,\\s]*blocked\\.test[^,\\s]*", nullptr};

TEST(RevertHostFile, RestoresTheOriginalBytesAfterACleanUpAndConsumesTheBackup) {
  // The text mixes CR LF, a lone CR, an empty line, comma-separated names and no final line end,
  // so only an exact byte copy passes the check.
  const std::string before = "# hosts\r\n127.0.0.1 blocked.test, keep.test\r\n\r\n::1 x\rend";
  HostsImage image(before);
  TarnwickLibrary library;
  int count = -1;
  ASSERT_EQ(library.cleanHostFileForDomains(kPatterns, &count), 0);
  // The clean-up must have changed the file; otherwise equality after the restore would prove
  // nothing.
  ASSERT_NE(image.hosts(), before);

  EXPECT_EQ(library.revertHostFile(), 0);
  EXPECT_EQ(image.hosts(), before);
  // The restore moves the backup rather than copying it, so the backup is gone afterwards.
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
  // The image has no hosts file, only a backup, and the restore creates the hosts file from it.
  image.builder().file(kBackupPath, "127.0.0.1 keep.test\n");
  TarnwickLibrary library;

  EXPECT_EQ(library.revertHostFile(), 0);
  EXPECT_EQ(image.hosts(), "127.0.0.1 keep.test\n");
}

// Neither a folder nor a link is a backup this library made; nor can a file replace a folder.
TEST(RevertHostFile, WhatIsNoPlainFileIsNeitherMovedNorReplaced) {
  struct Case {
    const char* name;
    std::optional<std::string> hosts;
    std::optional<std::string> backup;
    // A nullopt for hosts makes the hosts path a folder. With backup and backupLinkTarget both
    // nullopt, the backup path becomes a folder instead.
    std::optional<std::string> backupLinkTarget;
  };
  const Case cases[] = {
      {"backup is a folder", "127.0.0.1 keep.test\n", std::nullopt, std::nullopt},
      {"backup is a link", "127.0.0.1 keep.test\n", std::nullopt, "/private/etc/sudoers"},
      {"hosts is a folder", std::nullopt, "127.0.0.1 original\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostsImage image(c.hosts);
    testing_support::ImageBuilder& builder = image.builder();
    // The link case points at this file, and every case checks afterwards that it still holds its
    // bytes.
    builder.file("/private/etc/sudoers", "root ALL\n");
    if (!c.hosts) builder.file("/private/etc/hosts/entry", "kept");
    if (c.backup) {
      builder.file(kBackupPath, *c.backup);
    } else if (c.backupLinkTarget) {
      builder.link(kBackupPath, *c.backupLinkTarget);
    } else {
      builder.file("/private/etc/hosts_bkup/entry", "kept");
    }
    TarnwickLibrary library;

    // Every case returns 3 and leaves each folder, link and file as it was planted.
    EXPECT_EQ(library.revertHostFile(), 3);
    if (c.hosts) {
      EXPECT_EQ(image.hosts(), c.hosts);
    } else {
      EXPECT_EQ(builder.read("/private/etc/hosts/entry"), "kept");
    }
    if (c.backup) {
      EXPECT_EQ(image.backup(), c.backup);
    } else if (c.backupLinkTarget) {
      EXPECT_EQ(machine::readlink(kBackupPath, machine::noFollow()), c.backupLinkTarget);
    } else {
      EXPECT_EQ(builder.read("/private/etc/hosts_bkup/entry"), "kept");
    }
    EXPECT_EQ(builder.read("/private/etc/sudoers"), "root ALL\n");
  }
}

TEST(RevertHostFile, FailedMoveKeepsBothFiles) {
  HostsImage image("127.0.0.1 cleaned\n");
  image.builder().file(kBackupPath, "127.0.0.1 original\n");
  TarnwickLibrary library;
  // Removal under the backup path now fails, so the restore cannot finish its move.
  machine::failRemovalUnder(kBackupPath);

  EXPECT_EQ(library.revertHostFile(), 3);
  // Faults are cleared before the files are read back, so the reads themselves are not affected.
  // Both files keep their bytes, so a failed move does not leave the hosts file half replaced.
  machine::clearFaults();
  EXPECT_EQ(image.hosts(), "127.0.0.1 cleaned\n");
  EXPECT_EQ(image.backup(), "127.0.0.1 original\n");
}

}  // namespace
}  // namespace tarnwick_testing
