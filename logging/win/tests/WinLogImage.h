// A Windows image with a temporary folder for the Windows log target's tests, and readers of
// the UTF-16 log it writes.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win/Environment.h"
#include "platform/win/Text.h"
#include "testing/ScopedTimeZone.h"
#include "testing/ImageBuilder.h"

namespace vesk::testing {

inline constexpr char kTemp[] = "C:\\Users\\alice\\AppData\\Local\\Temp";
inline constexpr char kLog[] = "C:\\Users\\alice\\AppData\\Local\\Temp\\hostFileClean.log";

class WinLogImage : public ::testing::Test {
 protected:
  void SetUp() override {
    winplat::resetEnvironmentValues();
    image_.setConfig("environment", "TEMP", kTemp);
    image_.setFixedClock("2026-12-13T16:49:45");
    image_.folder(kTemp);
  }
  void TearDown() override { winplat::resetEnvironmentValues(); }

  std::string read(const std::string& path) const { return image_.read(path).value_or(""); }

  // The records of a UTF-16 log after its mark; fails the test when the mark is missing.
  std::vector<std::wstring> records(const std::string& path) const {
    const std::string bytes = read(path);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << path;
    const std::wstring text = winplat::utf16leToWide(bytes.substr(2));
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
  }

  static std::wstring message(const std::wstring& record) {
    size_t at = 0;
    for (int field = 0; field < 9; ++field) at = record.find(L" | ", at) + 3;
    return record.substr(at);
  }

  testing_support::ScopedTimeZone zone_{"UTC"};
  testing_support::ImageBuilder image_{testing_support::ImageBuilder::Os::Windows};
};

}  // namespace vesk::testing
