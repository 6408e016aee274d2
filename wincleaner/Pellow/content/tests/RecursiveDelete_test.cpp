#include "wincleaner/Pellow/content/RecursiveDelete.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/image/Faults.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "testing/FolderChain.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using pellow_testing::PellowFixture;

const std::string kTree = "C:\\Program Files (x86)\\Korvo\\Quillmark";
const std::string kOutside = "C:\\Data\\Keep";

class RecursiveDeleteTest : public PellowFixture {
 protected:
  RecursiveDeleteTest() {
    image.file(kOutside + "\\keep.txt", "keep");
    image.file(kTree + "\\a.txt", "a").file(kTree + "\\bin\\b.dll", "b").file(kTree + "\\bin\\deep\\c.dat", "c");
  }

  void readOnly(const std::string& path) {
    ASSERT_EQ(winplat::setAttributes(winplat::utf8ToWide(path), winplat::FILE_ATTRIBUTE_READONLY), 0) << path;
  }

  size_t count(std::string_view text) const {
    const std::vector<std::string> entries = logEntries();
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                             [&](const std::string& entry) { return entry.starts_with(text); }));
  }
};

TEST_F(RecursiveDeleteTest, DeletesTheTreeQuietly) {
  const size_t before = logEntries().size();
  EXPECT_TRUE(RecursiveDeleteFolder(state, kTree));
  EXPECT_FALSE(image.exists(kTree));
  EXPECT_TRUE(image.exists("C:\\Program Files (x86)\\Korvo"));
  EXPECT_EQ(logEntries().size(), before);
  EXPECT_FALSE(state.log.errorEncountered());
}

TEST_F(RecursiveDeleteTest, ReadOnlyFilesAndFoldersAreRetriedOnceEach) {
  readOnly(kTree + "\\a.txt");
  readOnly(kTree + "\\bin\\deep\\c.dat");
  readOnly(kTree + "\\bin\\deep");
  RecursiveDeleteFolder(state, kTree);
  EXPECT_FALSE(image.exists(kTree));
  EXPECT_EQ(count("Warning: Failed to remove file,folder trying again"), 3u);
  EXPECT_EQ(count("Warning: Failed again"), 0u);
  EXPECT_EQ(count("Retry deleting the folder"), 0u);
}

TEST_F(RecursiveDeleteTest, ALockedFileFailsTwiceAndTheWalkGoesOnAndTheFolderThatStaysIsAnError) {
  image.addConfig("locked_files", "path", kTree + "\\bin\\b.dll");
  EXPECT_FALSE(RecursiveDeleteFolder(state, kTree));
  EXPECT_TRUE(image.exists(kTree + "\\bin\\b.dll"));
  EXPECT_FALSE(image.exists(kTree + "\\a.txt"));
  EXPECT_FALSE(image.exists(kTree + "\\bin\\deep"));
  EXPECT_EQ(count("Retry deleting the folder since folder still exists " + kTree), 1u);
  // The second walk meets the same file and the two folders above it again.
  EXPECT_EQ(count("Warning: Failed again to remove file,folder " + kTree + "\\bin\\b.dll: "), 2u);
  EXPECT_EQ(count("ERROR: Folder still exists. Ensure files/folder are not locked; then manually remove: " + kTree),
            1u);
  EXPECT_TRUE(state.log.errorEncountered());
}

TEST_F(RecursiveDeleteTest, LinksAreRemovedNeverFollowed) {
  // Inside the tree: a junction to a folder elsewhere and a link to a file elsewhere.
  image.link(kTree + "\\bin\\junction", kOutside);
  image.link(kTree + "\\bin\\file link.txt", kOutside + "\\keep.txt");
  RecursiveDeleteFolder(state, kTree);
  EXPECT_FALSE(image.exists(kTree));
  EXPECT_TRUE(image.exists(kOutside + "\\keep.txt"));

  // At the top: only the link goes.
  const std::string top = "C:\\Program Files (x86)\\Korvo\\Lumenpress";
  image.link(top, kOutside);
  RecursiveDeleteFolder(state, top);
  EXPECT_FALSE(image.exists(top));
  EXPECT_TRUE(image.exists(kOutside + "\\keep.txt"));
  EXPECT_FALSE(state.log.errorEncountered());
}

// A user who can write in the tree moves a folder of it away while the walk is below it and
// plants a link to a system folder in its place: the read-only retry of a file that cannot go
// must not reach the system folder's file of the same name.
TEST_F(RecursiveDeleteTest, AFolderSwappedForALinkDuringTheWalkIsNeverFollowed) {
  const std::string system = "C:\\Windows";
  image.file(system + "\\deep\\c.dat", "system file");
  const uint32_t guarded = winplat::FILE_ATTRIBUTE_READONLY | winplat::FILE_ATTRIBUTE_SYSTEM;
  ASSERT_EQ(winplat::setAttributes(winplat::utf8ToWide(system + "\\deep\\c.dat"), guarded), 0);
  readOnly(kTree + "\\bin\\deep\\c.dat");
  machine::afterListing(kTree + "\\bin\\deep", [&] {
    ASSERT_EQ(machine::rename(kTree + "\\bin", kTree + "\\moved"), 0) << machine::lastError();
    image.link(kTree + "\\bin", system);
  });
  RecursiveDeleteFolder(state, kTree);
  machine::clearFaults();
  EXPECT_FALSE(image.exists(kTree));
  EXPECT_EQ(image.read(system + "\\deep\\c.dat"), "system file");
  uint32_t attributes = 0;
  ASSERT_EQ(winplat::getAttributes(winplat::utf8ToWide(system + "\\deep\\c.dat"), &attributes), 0);
  EXPECT_EQ(attributes, guarded);
}

TEST_F(RecursiveDeleteTest, ADeepTreeGoes) {
  ASSERT_TRUE(testing_support::makeChain(image, kTree + "\\bin\\deep", 2000, "d")) << std::strerror(errno);
  RecursiveDeleteFolder(state, kTree);
  EXPECT_FALSE(image.exists(kTree));
  EXPECT_TRUE(image.exists("C:\\Program Files (x86)\\Korvo"));
  EXPECT_EQ(count("Warning"), 0u);
}

TEST_F(RecursiveDeleteTest, AFileOrNothingIsLeftAlone) {
  const size_t before = logEntries().size();
  // A file where a folder is listed stays; nothing there is nothing left.
  EXPECT_FALSE(RecursiveDeleteFolder(state, kTree + "\\a.txt"));
  EXPECT_TRUE(RecursiveDeleteFolder(state, kTree + "\\missing"));
  EXPECT_TRUE(RecursiveDeleteFolder(state, "[UserHome]\\Korvo"));
  EXPECT_TRUE(RecursiveDeleteFolder(state, kTree + " "));  // a trailing blank names nothing
  EXPECT_TRUE(image.exists(kTree + "\\a.txt"));
  EXPECT_TRUE(image.exists(kTree));
  EXPECT_EQ(logEntries().size(), before);
}

}  // namespace
}  // namespace pellow
