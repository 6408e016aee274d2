#include "platform/mac/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace macplat {
namespace {

TEST(Base64, SkippingWhiteSpaceDecodes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"TQ==", "M"},
      {"TWE=", "Ma"},
      {"TWFu", "Man"},
      {"TWFu\n  TWE=\t", "ManMa"},
      {"AP8=", std::string("\0\xFF", 2)},
      {"+/+/", "\xFB\xFF\xBF"},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decodeBase64SkippingWhiteSpace(text), bytes);
  }
}

TEST(Base64, SkippingWhiteSpaceRejectsMalformedText) {
  for (const char* text : {"TQ", "TQ=", "T===", "====", "TQ==TWFu", "TW=u", "TWF*", "TWFu="}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decodeBase64SkippingWhiteSpace(text));
  }
}

// Characters outside the alphabet are dropped before the groups are read; what remains must
// still be whole groups with padding only at the end.
TEST(Base64, IgnoringUnknownCharactersDecodesWhatRemains) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"TWFu", "Man"},
      {"TW*Fu", "Man"},
      {"T-W_F.u\n", "Man"},
      {"TQ==\r\n", "M"},
      {"*", ""},
      {"TQ", std::nullopt},
      {"TQ==TWFu", std::nullopt},
      {"TW=u", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decodeBase64IgnoringUnknownCharacters(text), bytes);
  }
}

}  // namespace
}  // namespace macplat
