/*
 * Checks declaresDocumentType on text. A declaration is found whether it is bare, has an internal
 * subset or names an outside file. A DOCTYPE inside a comment does not count, and unreadable or
 * empty text gives false.
 */
#include "formats/xml/DocumentType.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DocumentTypeTest, FindsADeclarationInReadableText) {
  struct Case {
    std::string text;
    bool declares;
  };
  const Case cases[] = {
      {"<Products/>", false},
      {"<?xml version=\"1.0\"?><Products><!-- <!DOCTYPE x> --></Products>", false},
      {"<?xml version=\"1.0\"?><!DOCTYPE Products><Products/>", true},
      {"<!DOCTYPE Products [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Products>&x;</Products>", true},
      {"<?xml version=\"1.0\"?><!DOCTYPE Products SYSTEM \"file:///etc/passwd\"><Products/>", true},
      // Unreadable text is its reader's error to report.
      {"<!DOCTYPE Products><Products>", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(formats::declaresDocumentType(c.text), c.declares) << c.text;
}

}  // namespace
