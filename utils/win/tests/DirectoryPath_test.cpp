/*
 * Tests GetDirectoryPath against a Windows image whose shell folders, temporary folder and program
 * path are set for each test. It covers every value of the table, the values that fail, and how
 * the failure of one base spreads to the values built on it.
 */
#include <gtest/gtest.h>

#include "platform/win/Environment.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ImageBuilder.h"
#include "utils/win/FileUtils.h"

namespace VESKUtils {
namespace {

using testing_support::ImageBuilder;

// Fails the test if a failed lookup changed its output, then reports that failure as nullopt.
std::optional<std::wstring> lookUp(int type) {
  std::wstring out = L"untouched";
  if (!FileUtils::GetDirectoryPath(static_cast<FileUtils::PathType>(type), out)) {
    EXPECT_EQ(out, L"untouched") << type;
    return std::nullopt;
  }
  return out;
}

class WinDirectoryPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values are reset at both ends so that a value set by one test is not seen by the next.
    winplat::resetEnvironmentValues();
    // Current shell-folder values keyed by csidl number; because 43 is left empty, the image's
    // default for it is read, and that default is what value 2 expects.
    const std::pair<int, const char*> current[] = {
        {38, "C:\\Program Files\\"},  // one trailing "\" is cut
        {42, "C:\\Program Files (x86)"},
        {43, ""},  // empty current: the default is taken
        {44, "C:\\Program Files (x86)\\Common Files"},
        {37, "C:\\Windows\\System32"},
        {41, "C:\\Windows\\SysWOW64"},
        {20, "C:\\Windows\\Fonts"},
        {23, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
        {40, "C:\\Users\\alice"},
        {5, "C:\\Users\\alice\\Documents"},
        {26, "C:\\Users\\alice\\AppData\\Roaming"},
        {28, "C:\\Users\\alice\\AppData\\Local"},
        {46, "C:\\Users\\Public\\Documents"},
    };
    for (const auto& [csidl, path] : current) {
      image_.setConfig("shell_folders", "csidl_" + std::to_string(csidl), path);
    }
    image_.setConfig("shell_folders", "csidl_43_default", "C:\\Program Files\\Common Files");
    image_.setConfig("environment", "TEMP", "C:\\Users\\alice\\AppData\\Local\\Temp");
  }
  void TearDown() override { winplat::resetEnvironmentValues(); }

  ImageBuilder image_{ImageBuilder::Os::Windows};
  // The running program's path, from which values 15 and 16 are built.
  testing_support::ScopedEnvironment exe_{"MACHINE_EXE", "C:\\Program Files\\Korvo\\Pellow.exe"};
};

TEST_F(WinDirectoryPathTest, EveryValueOfTheTable) {
  const std::pair<int, const wchar_t*> cases[] = {
      {0, L"C:\\Program Files"},
      {1, L"C:\\Program Files (x86)"},
      {2, L"C:\\Program Files\\Common Files"},
      {3, L"C:\\Program Files (x86)\\Common Files"},
      {4, L"C:\\Windows\\System32"},
      {5, L"C:\\Windows\\SysWOW64"},
      {6, L"C:\\Windows\\Fonts"},
      {7, L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
      {8, L"C:\\Users\\alice"},
      {9, L"C:\\Users\\alice\\Documents"},
      {10, L"C:\\Users\\alice\\AppData\\Roaming"},
      {11, L"C:\\Users\\alice\\AppData\\Local"},
      {13, L"C:\\Users\\Public\\Documents"},
      {14, L"C:\\Users\\alice\\AppData\\Local\\Temp\\"},
      {15, L"C:\\Program Files\\Korvo\\Pellow.exe"},
      {16, L"C:\\Program Files\\Korvo"},
      {17, L"C:\\Program Files\\Common Files\\Korvo"},
      {18, L"C:\\Users\\alice\\AppData\\Local\\Korvo"},
      {20, L"C:\\Program Files\\Common Files\\Korvo\\VESK"},
      {21, L"C:\\Users\\alice\\AppData\\Local\\Korvo\\VESK"},
      {23, L"C:\\Program Files\\Common Files\\Korvo\\VESK\\Tollin"},
      {24, L"C:\\Program Files\\Common Files\\Korvo\\VESK\\Tollin"},
      {25, L"C:\\Users\\alice\\AppData\\Local\\Korvo\\VESK\\Tollin"},
      {26, L"C:\\Program Files\\Common Files\\Korvo\\KorvoApplicationManager\\YAVRefs"},
      {27, L"C:\\Program Files\\Common Files\\Korvo\\ZULRefs"},
      {28, L"C:\\Program Files\\Common Files\\Korvo\\Korvo Desktop Common"},
      {29, L"C:\\Program Files\\Korvo\\Korvo Skyvault"},
  };
  for (const auto& [type, expected] : cases) EXPECT_EQ(lookUp(type), expected) << type;
  // The common application-data folder is missing: 12 and everything built on it fail,
  // never a root-relative "\Korvo".
  image_.setConfig("shell_folders", "csidl_35", "").setConfig("shell_folders", "csidl_35_default", "");
  // The values 30, 31 and -1 lie outside every table and fail on range.
  for (const int type : {12, 19, 22, 30, 31, -1}) EXPECT_EQ(lookUp(type), std::nullopt) << type;

  // Giving only the current value is enough for 12 to resolve, and with it 19 and 22.
  image_.setConfig("shell_folders", "csidl_35", "C:\\ProgramData");
  EXPECT_EQ(lookUp(19), L"C:\\ProgramData\\Korvo");
  EXPECT_EQ(lookUp(22), L"C:\\ProgramData\\Korvo\\VESK");
}

TEST_F(WinDirectoryPathTest, WithoutTheProgramsPathOnlyItsValuesFail) {
  testing_support::ScopedEnvironment noExe("MACHINE_EXE", std::nullopt);
  EXPECT_EQ(lookUp(15), std::nullopt);
  EXPECT_EQ(lookUp(16), std::nullopt);
  // Because 43's current value is already empty, clearing its default makes 17 fail, and with it
  // 28, which is built on 17.
  image_.setConfig("shell_folders", "csidl_43_default", "");
  EXPECT_EQ(lookUp(17), std::nullopt);
  EXPECT_EQ(lookUp(28), std::nullopt);
  // Value 18 rests on a different shell folder, so it still resolves.
  EXPECT_EQ(lookUp(18), L"C:\\Users\\alice\\AppData\\Local\\Korvo");
}

}  // namespace
}  // namespace VESKUtils
