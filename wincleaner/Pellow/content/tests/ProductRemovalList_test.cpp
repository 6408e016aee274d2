/*
 * Checks the shipped removal list as a whole: its raw bytes are read once, held to size and header
 * bounds, then parsed and probed by exact name and version and by newest match. A last pass counts
 * leaf tags in the raw text, so the entry count is checked apart from the parser.
 */
#include "wincleaner/Pellow/content/ProductRemovalList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace pellow {
namespace {

// Folds a lookup into one string so a single comparison tells a missing product, one without
// folders and its first folder apart.
std::string marker(const std::optional<ProductContent>& content) {
  if (!content) return "none";
  return content->folders.empty() ? "no folders" : content->folders.front();
}

std::string shippedListText() {
  // Binary mode keeps the CRLF line ends the header check expects; a missing file gives an empty
  // string, which fails the size bounds.
  std::ifstream in(PELLOW_REMOVAL_LIST, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ProductRemovalListTest, ShippedListHasTheSizeAndTheEntriesTheFlowsAskFor) {
  const std::string text = shippedListText();
  EXPECT_GT(text.size(), 5'500'000u);
  EXPECT_LT(text.size(), 6'500'000u);
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Products "));
  const auto list = ProductRemovalList::parse(text);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->productCount(), 336u);

  const std::optional<ProductContent> ls5 = list->findExact("LS5Installer", "LS5");
  ASSERT_TRUE(ls5);
  EXPECT_EQ(ls5->files, (std::vector<std::string>{"[KorvoCommon]\\vorn\\pdb.db", "[KorvoCommon]\\vorn\\Media_db.db"}));
  EXPECT_EQ(ls5->folders.front(), "[UserLocalAppData]\\Korvo\\VESK");  // holds ruz.db
  const std::optional<ProductContent> oldest = list->findExact("LS5Installer", "LS3_LS4");
  ASSERT_TRUE(oldest);
  EXPECT_EQ(oldest->files, (std::vector<std::string>{"[KorvoCommon]\\vorn\\vorn.db"}));

  // Every generation: boxed editions, the subscription products in both widths, store packages.
  EXPECT_TRUE(list->findExact("Korvo Quillmark LS3", "10.0"));
  EXPECT_TRUE(list->findExact("Korvo Fernwright LS6", "15.0"));
  EXPECT_EQ(marker(list->findNewest("Korvo Quillmark", "19.0.2", 0)), "[INSTALLDIR]");
  EXPECT_TRUE(list->findNewest("Korvo Glassmere", "20.0.0", 1));
  const std::optional<ProductContent> store = list->findNewest("Korvo Lumenpress", "23.1", 1);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->appx.size(), 2u);

  size_t leaves = 0;
  for (const char* tag : {"<folder>", "<file>", "<reg>", "<appx>"}) {
    // Only the bare opening tags count, one per hit; searching on from at + 1 finds each later
    // occurrence.
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) ++leaves;
  }
  EXPECT_GT(leaves, 52'000u);
  EXPECT_LT(leaves, 53'500u);
}

}  // namespace
}  // namespace pellow
