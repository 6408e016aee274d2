/*
 * Checks that importRegText and exportRegText, working on the registry of a Windows image from
 * ImageBuilder, give back exactly the text that was imported. It also checks that deletion lines
 * remove keys and values, and that malformed input throws std::runtime_error.
 */
#include "testing/RegistryText.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/win/Registry.h"
#include "testing/ImageBuilder.h"

namespace testing_support {
namespace {

// The expected text is in the order the export must produce: the default "@" first, then values
// alphabetically, and subkey "a" before "B". The last key holds non-ASCII UTF-8 in both name and
// data.
TEST(RegistryTextTest, WhatIsWrittenReadsBackTheSame) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  const std::string text =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvo]\n"
      "!undeletable\n"
      "@=\"default \\\"quoted\\\" C:\\\\Path\"\n"
      "\"Bin\"=hex:00,01,ff\n"
      "\"Expand\"=expand:\"%ProgramFiles%\\\\Korvo\"\n"
      "\"Multi\"=multi:\"one\",\"two\"\n"
      "\"Number\"=dword:0000002a\n"
      "\"Odd\"=hex(1):41,00\n"
      "\"Wide\"=qword:1122334455667788\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvo\\a]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvo\\B]\n"
      "\"\xC3\xA9t\xC3\xA9\"=\"\xE6\x97\xA5\xE6\x9C\xAC\"\n";
  importRegText(text);
  EXPECT_EQ(exportRegText("HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvo"), text);
  // A key that does not exist exports as the empty string. The short root name HKLM is accepted
  // too.
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE\\Missing"), "");
}

TEST(RegistryTextTest, DeletionsAndBadLines) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  importRegText("[HKLM\\SOFTWARE\\Gone\\Deep\\Deeper]\n\"v\"=\"1\"\n[HKLM\\SOFTWARE\\Kept]\n\"a\"=\"1\"\n\"b\"=\"2\"\n");
  // "[-key]" removes a key together with every subkey below it, so "Deep" and "Deeper" go too. A
  // value set to "-" removes only that value.
  importRegText("[-HKLM\\SOFTWARE\\Gone]\n[HKLM\\SOFTWARE\\Kept]\n\"a\"=-\n");
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE\\Gone"), "");
  // The export spells the root as it was asked for, HKLM here, and keeps the remaining value "b".
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE\\Kept"), "[HKLM\\SOFTWARE\\Kept]\n\"b\"=\"2\"\n");
  // The inputs are: a value before any key header, an unknown root, a dword wider than eight hex
  // digits, an unterminated string, an empty path component and an unknown value type.
  for (const char* bad : {"\"v\"=\"outside a key\"\n", "[HKEY_NOWHERE\\X]\n", "[HKLM\\X]\n\"v\"=dword:1234567890\n",
                          "[HKLM\\X]\n\"v\"=\"unterminated\n", "[HKLM\\X\\\\Y]\n", "[HKLM\\X]\n\"v\"=what:1\n"}) {
    // Labels any failure with the input that caused it.
    SCOPED_TRACE(bad);
    EXPECT_THROW(importRegText(bad), std::runtime_error);
  }
}

}  // namespace
}  // namespace testing_support
