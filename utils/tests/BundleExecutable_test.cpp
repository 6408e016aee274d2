/*
 * Checks GetBundleExecutablePath on a bundle with its executable, one whose binary was removed,
 * one whose Info.plist has an empty dict, a missing bundle and an empty path; only the first
 * succeeds, and each failure leaves the output as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "utils/FileUtils.h"
#include "utils/tests/FolderFixture.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderFixture;

class BundleExecutableTest : public FolderFixture {};

TEST_F(BundleExecutableTest, TheExecutableOfABundle) {
  makeBundle("/Applications/Korvo.app");
  makeBundle("/Applications/NoBinary.app");
  image_.file("/Applications/Unnamed.app/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
  std::filesystem::remove(image_.host("/Applications/NoBinary.app/Contents/MacOS/Tool"));
  const std::pair<std::string, std::string> cases[] = {
      {"/Applications/Korvo.app", "/Applications/Korvo.app/Contents/MacOS/Tool"},
      {"/Applications/NoBinary.app", ""},
      {"/Applications/Unnamed.app", ""},
      {"/Applications/Missing.app", ""},
      {"", ""},
  };
  for (const auto& [bundle, executable] : cases) {
    SCOPED_TRACE(bundle);
    // Seeded so a failing call can be seen not to write the string.
    std::string out = "untouched";
    EXPECT_EQ(FileUtils::GetBundleExecutablePath(bundle, out), !executable.empty());
    EXPECT_EQ(out, executable.empty() ? "untouched" : executable);
  }
}

}  // namespace
}  // namespace VESKUtils
