#include "platform/win/Environment.h"

#include <gtest/gtest.h>

#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;

TEST(EnvironmentTest, ValuesFromTheImageWithoutRegardToCase) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  resetEnvironmentValues();
  image.setConfig("environment", "ProgramFiles", "C:\\Program Files (x86)");
  image.setConfig("environment", "TEMP", "C:\\Users\\alice\\AppData\\Local\\Temp");
  EXPECT_EQ(environmentValue(L"PROGRAMFILES"), L"C:\\Program Files (x86)");
  EXPECT_EQ(environmentValue(L"HOME"), std::nullopt);  // never the host's
  EXPECT_EQ(expandEnvironmentStrings(L"%programfiles%\\Korvo %UNKNOWN% 100%"), L"C:\\Program Files (x86)\\Korvo %UNKNOWN% 100%");
  EXPECT_EQ(expandEnvironmentStrings(L"50% %TEMP%"), L"50% C:\\Users\\alice\\AppData\\Local\\Temp");
  EXPECT_EQ(tempPath(), L"C:\\Users\\alice\\AppData\\Local\\Temp\\");

  setEnvironmentValue(L"temp", std::nullopt);
  EXPECT_EQ(environmentValue(L"TEMP"), std::nullopt);
  EXPECT_EQ(tempPath(), L"C:\\Windows\\");
  setEnvironmentValue(L"Tmp", L"D:\\t\\");
  EXPECT_EQ(tempPath(), L"D:\\t\\");
  resetEnvironmentValues();
}

TEST(EnvironmentTest, ShellFoldersCurrentThenDefault) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  image.setConfig("shell_folders", "csidl_35", "C:\\ProgramData");
  image.setConfig("shell_folders", "csidl_35_default", "C:\\OldData");
  image.setConfig("shell_folders", "csidl_26", "");
  image.setConfig("shell_folders", "csidl_26_default", "C:\\Users\\alice\\AppData\\Roaming");
  std::wstring path;
  EXPECT_EQ(shellFolderPath(CSIDL_COMMON_APPDATA, &path), ERROR_SUCCESS);
  EXPECT_EQ(path, L"C:\\ProgramData");
  EXPECT_EQ(shellFolderPath(CSIDL_COMMON_APPDATA, FolderChoice::Default, &path), ERROR_SUCCESS);
  EXPECT_EQ(path, L"C:\\OldData");
  EXPECT_EQ(shellFolderPath(CSIDL_APPDATA | CSIDL_FLAG_CREATE, &path), ERROR_SUCCESS);  // empty current: default
  EXPECT_EQ(path, L"C:\\Users\\alice\\AppData\\Roaming");
  EXPECT_EQ(shellFolderPath(CSIDL_FONTS, &path), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(path, L"");
}

}  // namespace
}  // namespace winplat
