#include "platform/mac/Base64.h"

#include <gtest/gtest.h>

namespace macplat {
namespace {

TEST(Base64, Decodes) {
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
    EXPECT_EQ(decodeBase64(text), bytes);
  }
}

TEST(Base64, RejectsMalformedText) {
  for (const char* text : {"TQ", "TQ=", "T===", "====", "TQ==TWFu", "TW=u", "TWF*", "TWFu="}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decodeBase64(text));
  }
}

}  // namespace
}  // namespace macplat
