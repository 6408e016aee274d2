/*
 * Checks that alias and bookmark records made for existing items, a link included, resolve back to
 * the paths they were made from. Empty, malformed, wrong-kind or dangling records fail.
 */
#include "platform/mac/Alias.h"

#include <gtest/gtest.h>

#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

TEST(Alias, RecordsResolveToExistingItems) {
  testing_support::ImageBuilder image;
  image.folder("/Applications/Korvo Skyvault").file("/Users/Shared/notes.txt", "x");
  // The link resolves to its own path, not to its target.
  image.link("/Applications/Latest", "/Applications/Korvo Skyvault");

  for (const char* path :
       {"/Applications/Korvo Skyvault", "/Users/Shared/notes.txt", "/Applications/Latest"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(resolveAlias(makeAliasRecord(path)), path);
    EXPECT_EQ(resolveBookmark(makeBookmarkRecord(path)), path);
  }
  // A record written by hand with this prefix resolves as well.
  EXPECT_EQ(resolveAlias("STANDIN-ALIAS:/Applications/Korvo Skyvault"),
            "/Applications/Korvo Skyvault");
}

TEST(Alias, DamagedRecordsAndMissingItemsFail) {
  testing_support::ImageBuilder image;
  image.folder("/Applications/Korvo Skyvault");
  const std::string cases[] = {
      "",
      "STANDIN-ALIAS:",
      "STANDIN-ALIAS:Applications/Korvo Skyvault",
      "standin-alias:/Applications/Korvo Skyvault",
      "book\0mark",
      std::string("STANDIN-ALIAS:/Applications\0/x", 30),
      makeBookmarkRecord("/Applications/Korvo Skyvault"),
      makeAliasRecord("/Applications/Gone"),
      makeAliasRecord("/../../etc"),
  };
  for (const std::string& record : cases) {
    SCOPED_TRACE(record);
    EXPECT_FALSE(resolveAlias(record));
  }
  EXPECT_FALSE(resolveBookmark(makeAliasRecord("/Applications/Korvo Skyvault")));
}

}  // namespace
}  // namespace macplat
