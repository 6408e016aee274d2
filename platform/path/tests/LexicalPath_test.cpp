/*
 * Table-driven checks of the lexical path functions. Each test walks an array of inputs and
 * expected results and streams the input with every EXPECT_EQ, so a failure names its case. The
 * component test stores each call as a std::function, so that calls of different functions and
 * argument counts fit in one table.
 */
#include "platform/path/LexicalPath.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

TEST(LexicalPathTest, NormalizeCollapsesSeparatorsDotsAndTrailingSlash) {
  // "/.." and "/a/../../b" show ".." stopping at the root. "a/../.." and "a/.." show a relative
  // path keeping an excess ".." and collapsing to ".". "NULL/x" shows an ordinary word kept as
  // written.
  const std::pair<const char*, const char*> cases[] = {
      {"/Library/", "/Library"},
      {"//Library", "/Library"},
      {"/Library/.", "/Library"},
      {"/Applications/Utilities/..", "/Applications"},
      {"/..", "/"},
      {"/a/../../b", "/b"},
      {"/", "/"},
      {"///", "/"},
      {"NULL/x", "NULL/x"},
      {"a/../..", ".."},
      {"a/..", "."},
      {"", ""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(lexical::normalizePath(path), expected) << path;
}

TEST(LexicalPathTest, SameOrBelowComparesWholeComponents) {
  // "/a/bc" under "/a/b" must be false: a byte prefix that ends inside a component is not
  // containment, while "/" contains "/a" because it ends in a separator.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/a/b", "/a/b", true},  {"/a/b/c", "/a/b", true}, {"/a", "/", true},
      {"/a/bc", "/a/b", false}, {"/a", "/a/b", false},
  };
  for (const auto& [path, folder, expected] : cases) {
    EXPECT_EQ(lexical::isSameOrBelow(path, folder), expected) << path << " in " << folder;
  }
}

TEST(LexicalPathTest, ComponentsParentsAndJoins) {
  const std::tuple<const char*, std::function<std::string()>, const char*> cases[] = {
      {"last of a folder with a trailing slash", [] { return lexical::lastPathComponent("/Applications/Foo/"); }, "Foo"},
      {"last of the root", [] { return lexical::lastPathComponent("/"); }, "/"},
      {"last of a relative name", [] { return lexical::lastPathComponent("NULL"); }, "NULL"},
      {"append, separators on both sides", [] { return lexical::appendPathComponent("/a/", "/b"); }, "/a/b"},
      {"append to the root", [] { return lexical::appendPathComponent("/", "b"); }, "/b"},
      {"append to nothing", [] { return lexical::appendPathComponent("", "b"); }, "b"},
      {"append several", [] { return lexical::appendPathComponents("/a/", {"b", "/c"}); }, "/a/b/c"},
      {"append none", [] { return lexical::appendPathComponents("/a", {}); }, "/a"},
      {"parent", [] { return lexical::parentPath("/a/b"); }, "/a"},
      {"parent of a top folder", [] { return lexical::parentPath("/a"); }, "/"},
      {"parent of the root", [] { return lexical::parentPath("/"); }, "/"},
  };
  for (const auto& [what, result, expected] : cases) EXPECT_EQ(result(), expected) << what;
}

TEST(LexicalPathTest, SingleComponents) {
  // A braced, hyphenated identifier and "..." are accepted as names; "." and ".." are refused
  // although they hold no "/", and so are "" and any text with a separator.
  const std::pair<const char*, bool> cases[] = {
      {"{6C2F4B0A-0D0E-4E39-9E3A-6B1C2D3E4F50}", true},
      {"x.y", true},
      {"...", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/", false},
      {"../x", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(lexical::isSingleComponent(name), expected) << name;
}

}  // namespace
