#include "macapp/engine/LexicalPath.h"

#include <gtest/gtest.h>

namespace {

TEST(LexicalPathTest, NormalizeCollapsesSeparatorsDotsAndTrailingSlash) {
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
  for (const auto& [path, expected] : cases) EXPECT_EQ(krvt::normalizePath(path), expected) << path;
}

TEST(LexicalPathTest, SameOrBelowComparesWholeComponents) {
  EXPECT_TRUE(krvt::isSameOrBelow("/a/b", "/a/b"));
  EXPECT_TRUE(krvt::isSameOrBelow("/a/b/c", "/a/b"));
  EXPECT_TRUE(krvt::isSameOrBelow("/a", "/"));
  EXPECT_FALSE(krvt::isSameOrBelow("/a/bc", "/a/b"));
  EXPECT_FALSE(krvt::isSameOrBelow("/a", "/a/b"));
}

TEST(LexicalPathTest, ComponentsJoinAndSingleNames) {
  EXPECT_EQ(krvt::lastPathComponent("/Applications/Foo/"), "Foo");
  EXPECT_EQ(krvt::lastPathComponent("/"), "/");
  EXPECT_EQ(krvt::lastPathComponent("NULL"), "NULL");
  EXPECT_EQ(krvt::appendPathComponent("/a/", "/b"), "/a/b");
  EXPECT_EQ(krvt::appendPathComponent("/", "b"), "/b");
  EXPECT_EQ(krvt::appendPathComponent("", "b"), "b");
  EXPECT_EQ(krvt::parentPath("/a/b"), "/a");
  EXPECT_EQ(krvt::parentPath("/a"), "/");
  for (const char* name : {"{6C2F4B0A-0D0E-4E39-9E3A-6B1C2D3E4F50}", "x.y", "..."}) {
    EXPECT_TRUE(krvt::isSingleComponent(name)) << name;
  }
  for (const char* name : {"", ".", "..", "a/b", "/", "../x"}) EXPECT_FALSE(krvt::isSingleComponent(name)) << name;
}

}  // namespace
