/*
 * Checks the string-only path helpers: joining paths, removing and finding the file name, handling
 * extensions, and handling a trailing backslash. Each case feeds a plain wide string and compares
 * the edited string and the returned flag.
 */
#include "platform/win/PathStrings.h"

#include <gtest/gtest.h>

namespace winplat {
namespace {

TEST(PathStringsTest, AppendFollowsTheSystemRules) {
  struct Case {
    std::wstring base, part, expected;
  };
  const Case cases[] = {
      {L"C:\\a", L"b", L"C:\\a\\b"},
      {L"C:\\a\\", L"\\b", L"C:\\a\\b"},     // exactly one separator
      {L"C:\\a", L"D:\\x", L"D:\\x"},        // an absolute part replaces the base
      {L"C:\\a", L"\\\\srv\\s", L"\\\\srv\\s"},
      {L"C:\\a\\b", L"..\\..\\..\\c", L"C:\\c"},  // ".." stops at the root
      {L"C:\\a", L".\\b\\.", L"C:\\a\\b"},
      {L"C:\\", L"", L"C:\\"},
  };
  // The message names both inputs, so a failing case shows which join went wrong.
  for (const Case& c : cases) EXPECT_EQ(appendPath(c.base, c.part), c.expected) << c.base << L" + " << c.part;
}

TEST(PathStringsTest, FileSpecAndNameHelpers) {
  struct Case {
    std::wstring path, afterRemove;
    bool removed;
  };
  // Removing the last component leaves the root with its backslash ("C:\a" becomes "C:\"). It
  // returns false when nothing can go, as for a bare root or an empty string.
  const Case cases[] = {
      {L"C:\\a\\b.txt", L"C:\\a", true}, {L"C:\\a", L"C:\\", true}, {L"C:\\", L"C:\\", false},
      {L"a", L"", true},                 {L"", L"", false},
  };
  for (const Case& c : cases) {
    std::wstring path = c.path;
    EXPECT_EQ(removeFileSpec(&path), c.removed) << c.path;
    EXPECT_EQ(path, c.afterRemove) << c.path;
  }
  EXPECT_EQ(findFileName(L"C:\\a\\b.txt"), L"b.txt");
  // In a drive-relative path the name starts right after the colon.
  EXPECT_EQ(findFileName(L"C:b"), L"b");
  std::wstring stripped = L"C:\\a\\b";
  stripPath(&stripped);
  EXPECT_EQ(stripped, L"b");
  EXPECT_TRUE(isFileSpec(L"b.txt"));
  EXPECT_FALSE(isFileSpec(L"a\\b"));
  // A drive prefix alone is enough to make a string more than a file spec.
  EXPECT_FALSE(isFileSpec(L"C:b"));
}

TEST(PathStringsTest, ExtensionComesFromTheLastComponentOnly) {
  // The dot in the folder "a.b" does not count, because only the last component is searched.
  EXPECT_EQ(findExtension(L"C:\\Users\\a.b\\log"), L"");
  EXPECT_EQ(findExtension(L"C:\\x\\file.tar.gz"), L".gz");
  EXPECT_EQ(findExtension(L"C:\\x\\a.b c"), L"");  // a blank ends the candidate
  std::wstring path = L"C:\\Users\\a.b\\log";
  EXPECT_TRUE(addExtension(&path, L".txt"));
  EXPECT_EQ(path, L"C:\\Users\\a.b\\log.txt");
  // The extension is only added when none is present, so a second add is refused and the path
  // stays unchanged.
  EXPECT_FALSE(addExtension(&path, L".exe"));
  renameExtension(&path, L".old");
  EXPECT_EQ(path, L"C:\\Users\\a.b\\log.old");
  removeExtension(&path);
  EXPECT_EQ(path, L"C:\\Users\\a.b\\log");
  std::wstring program = L"cmd";
  // An empty extension means the default ".exe".
  EXPECT_TRUE(addExtension(&program, L""));
  EXPECT_EQ(program, L"cmd.exe");
}

TEST(PathStringsTest, BackslashesAtTheEnd) {
  std::wstring root = L"C:\\", folder = L"C:\\a\\";
  // A root's backslash is never removed, and the call reports that nothing changed.
  EXPECT_FALSE(removeBackslash(&root));
  EXPECT_EQ(root, L"C:\\");
  EXPECT_TRUE(removeBackslash(&folder));
  EXPECT_EQ(folder, L"C:\\a");
  addBackslash(&folder);
  EXPECT_EQ(folder, L"C:\\a\\");
  EXPECT_TRUE(isRelativePath(L"a\\b"));
  EXPECT_FALSE(isRelativePath(L"\\a"));
  // A forward slash after the drive letter is accepted as the root separator.
  EXPECT_TRUE(hasDriveRoot(L"c:/a"));
}

}  // namespace
}  // namespace winplat
