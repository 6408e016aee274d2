/*
 * Checks the FileUtils path helpers: pure string operations first, then calls that query a folder
 * image set up through FolderFixture. Each helper edits its argument in place and returns whether
 * it succeeded. The tables pin the exact result for empty, root and repeated-separator input.
 */
#include <gtest/gtest.h>

#include <string>

#include "utils/FileUtils.h"
#include "utils/tests/FolderFixture.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderFixture;

// An empty base or part fails and leaves the base as it was. Separators are merged only where the
// two meet, so "a/" plus "//b" gives "a/b", while doubled separators inside the base stay. A part
// made only of separators succeeds and changes nothing.
TEST(PathOperations, AppendPath) {
  const struct {
    std::string base, part;
    bool result;
    std::string joined;
  } cases[] = {
      {"", "b", false, ""},
      {"a", "", false, "a"},
      {"a/", "//b", true, "a/b"},
      {"//private//etc//", "hosts", true, "//private//etc//hosts"},
      {"/Library", "Korvo/vorn", true, "/Library/Korvo/vorn"},
      {"/", "x", true, "/x"},
      {"a", "///", true, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.part);
    std::string base = c.base;
    EXPECT_EQ(FileUtils::AppendPath(base, c.part), c.result);
    EXPECT_EQ(base, c.joined);
  }
}

TEST(PathOperations, ParentFileNameAndTrailingSeparators) {
  // A trailing separator is ignored, the root is its own parent, and a name with no folder has "."
  // as its parent.
  const std::pair<std::string, std::string> parents[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"a", "."}, {"", "."},
  };
  for (const auto& [path, parent] : parents) {
    std::string inOut = path;
    EXPECT_TRUE(FileUtils::GetParentDirectory(inOut));
    EXPECT_EQ(inOut, parent) << path;
  }

  std::string name = "untouched";
  EXPECT_TRUE(FileUtils::GetFileNameFromPath("/private/etc/hosts", name));
  EXPECT_EQ(name, "hosts");
  name = "untouched";
  // A path with no separator succeeds without writing the name, so the output keeps its earlier
  // value; a path ending in a separator gives an empty name.
  EXPECT_TRUE(FileUtils::GetFileNameFromPath("hosts", name));
  EXPECT_EQ(name, "untouched");
  EXPECT_TRUE(FileUtils::GetFileNameFromPath("/a/", name));
  EXPECT_EQ(name, "");

  // Every trailing separator is removed, but a path made only of separators keeps one; empty input
  // fails.
  const std::pair<std::string, std::string> trimmed[] = {
      {"/a/b//", "/a/b"}, {"a", "a"}, {"///", "/"}, {"/", "/"},
  };
  for (const auto& [path, result] : trimmed) {
    std::string inOut = path;
    EXPECT_TRUE(FileUtils::RemoveSeparatorAtEnd(inOut));
    EXPECT_EQ(inOut, result) << path;
  }
  std::string empty;
  EXPECT_FALSE(FileUtils::RemoveSeparatorAtEnd(empty));
}

class PathOperationsTest : public FolderFixture {};

TEST_F(PathOperationsTest, ConvertPathToOSPathStandardisesLexically) {
  // Backslashes become slashes, "." and ".." are resolved, and ".." above the root is dropped. A
  // tilde expands to the current or named user's home folder, while an unknown user, or a relative
  // path that would climb out, is left as written.
  const std::pair<std::string, std::string> cases[] = {
      {"\\Users\\alice\\Documents", "/Users/alice/Documents"},
      {"/a/./b/../c//", "/a/c"},
      {"/../x", "/x"},
      {"//private//etc//hosts", "/private/etc/hosts"},
      {"~", "/var/root"},
      {"~/Library", "/var/root/Library"},
      {"~alice/Documents", "/Users/alice/Documents"},
      {"~nobody/x", "~nobody/x"},
      {"a/../b", "a/../b"},
      {"./a/", "a"},
      {"", ""},
  };
  for (const auto& [path, standard] : cases) {
    std::string inOut = path;
    EXPECT_TRUE(FileUtils::ConvertPathToOSPath(inOut));
    EXPECT_EQ(inOut, standard) << path;
  }
}

TEST_F(PathOperationsTest, ExistenceAndFolders) {
  image_.file("/data/file", "x").folder("/data/folder").link("/data/to-folder", "/data/folder")
      .link("/data/dangling", "/data/missing");
  // A link to a folder counts as an existing folder, a dangling link does not exist, and nothing
  // exists below a regular file.
  const struct {
    std::string path;
    bool exists, isFolder;
  } cases[] = {
      {"/data/file", true, false},    {"/data/folder", true, true},
      {"/data/to-folder", true, true}, {"/data/dangling", false, false},
      {"/data/missing", false, false}, {"", false, false},
      {"/data/file/below", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Set to the opposite of the expected answer, so the test proves the flag is written on every
    // call, including for missing paths.
    bool isFolder = !c.isFolder;
    EXPECT_EQ(FileUtils::PathExists(c.path, isFolder), c.exists);
    EXPECT_EQ(isFolder, c.isFolder);
    EXPECT_EQ(FileUtils::PathExists(c.path), c.exists);
  }
}

TEST_F(PathOperationsTest, EmptyFolders) {
  // A folder holding only .DS_Store counts as empty; a folder with any other entry, a file, a
  // missing path or an empty path does not.
  image_.folder("/empty").folder("/viewed").file("/viewed/.DS_Store", "x").folder("/used")
      .file("/used/.DS_Store", "x").file("/used/a", "x").file("/file", "x");
  const std::pair<std::string, bool> cases[] = {
      {"/empty", true}, {"/viewed", true}, {"/used", false},
      {"/file", false}, {"/missing", false}, {"", false},
  };
  for (const auto& [path, empty] : cases) EXPECT_EQ(FileUtils::isDirectoryEmpty(path), empty) << path;
}

}  // namespace
}  // namespace VESKUtils
