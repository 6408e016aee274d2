/*
 * Checks that the Windows environment layer answers from the machine image rather than the host.
 * Variable look-ups and %NAME% expansion ignore case. TMP takes precedence over TEMP for the
 * temporary path. Shell folders come from the image's current value, then its default value, then
 * a standard path built from windir, USERPROFILE and the machine's and process's bitness. The
 * first test clears overrides before and after its changes, and the shell-folder cases each build
 * a fresh image so no case's config reaches the next.
 */
#include "platform/win/Environment.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;

TEST(EnvironmentTest, ValuesFromTheImageWithoutRegardToCase) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  // Clears overrides left by earlier callers, so the look-ups below see only the image's
  // environment section.
  resetEnvironmentValues();
  image.setConfig("environment", "ProgramFiles", "C:\\Program Files (x86)");
  image.setConfig("environment", "TEMP", "C:\\Users\\alice\\AppData\\Local\\Temp");
  // The config key ProgramFiles answers the upper-case query, so name matching folds case.
  EXPECT_EQ(environmentValue(L"PROGRAMFILES"), L"C:\\Program Files (x86)");
  EXPECT_EQ(environmentValue(L"HOME"), std::nullopt);  // never the host's
  // Only known names are replaced, whatever their case; the unknown %UNKNOWN% and the lone
  // trailing % are kept as written.
  EXPECT_EQ(expandEnvironmentStrings(L"%programfiles%\\Korvo %UNKNOWN% 100%"), L"C:\\Program Files (x86)\\Korvo %UNKNOWN% 100%");
  // A stray % before a real reference does not swallow it: only %TEMP% is replaced.
  EXPECT_EQ(expandEnvironmentStrings(L"50% %TEMP%"), L"50% C:\\Users\\alice\\AppData\\Local\\Temp");
  // The TEMP value has no trailing backslash, and tempPath adds one.
  EXPECT_EQ(tempPath(), L"C:\\Users\\alice\\AppData\\Local\\Temp\\");

  // TMP comes before TEMP.
  setEnvironmentValue(L"Tmp", L"D:\\t\\");
  // TMP, set here through the mixed-case name Tmp, now wins; its value already ends in a backslash
  // and gets no second one.
  EXPECT_EQ(tempPath(), L"D:\\t\\");
  // Passing nullopt removes a variable, given in any case, and it also hides the image's own TEMP.
  setEnvironmentValue(L"tmp", std::nullopt);
  setEnvironmentValue(L"temp", std::nullopt);
  EXPECT_EQ(environmentValue(L"TEMP"), std::nullopt);
  // With neither TMP nor TEMP defined, the temporary path falls back to the Windows folder.
  EXPECT_EQ(tempPath(), L"C:\\Windows\\");
  // Leaves no override behind for later tests.
  resetEnvironmentValues();
}

TEST(EnvironmentTest, ShellFoldersCurrentThenDefault) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  // Keys are csidl_<number> for the current value and csidl_<number>_default for the default; 35
  // is the value of CSIDL_COMMON_APPDATA.
  image.setConfig("shell_folders", "csidl_35", "C:\\ProgramData");
  image.setConfig("shell_folders", "csidl_35_default", "C:\\OldData");
  // 26 is CSIDL_APPDATA; its current value is empty, so the default answers.
  image.setConfig("shell_folders", "csidl_26", "");
  image.setConfig("shell_folders", "csidl_26_default", "C:\\Users\\alice\\AppData\\Roaming");
  std::wstring path;
  // The overload without a FolderChoice reads the current value.
  EXPECT_EQ(shellFolderPath(CSIDL_COMMON_APPDATA, &path), ERROR_SUCCESS);
  EXPECT_EQ(path, L"C:\\ProgramData");
  EXPECT_EQ(shellFolderPath(CSIDL_COMMON_APPDATA, FolderChoice::Default, &path), ERROR_SUCCESS);
  EXPECT_EQ(path, L"C:\\OldData");
  // The CSIDL_FLAG_CREATE bit or-ed into the number does not change which folder is looked up.
  EXPECT_EQ(shellFolderPath(CSIDL_APPDATA | CSIDL_FLAG_CREATE, &path), ERROR_SUCCESS);  // empty current: default
  EXPECT_EQ(path, L"C:\\Users\\alice\\AppData\\Roaming");
  // An empty value: the machine has no such folder.
  image.setConfig("shell_folders", "csidl_46", "").setConfig("shell_folders", "csidl_46_default", "");
  // 46 is CSIDL_COMMON_DOCUMENTS; with both values empty there is no fallback to a standard path,
  // and the output is cleared.
  EXPECT_EQ(shellFolderPath(CSIDL_COMMON_DOCUMENTS, &path), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(path, L"");
}

// A 32-bit process on a 64-bit machine sees the x86 folders under both names and SysWOW64 as the
// x86 system folder, while a 32-bit machine has no x86 split.
TEST(EnvironmentTest, ShellFoldersTheImageDoesNotNameHaveTheirStandardPaths) {
  const struct Case {
    const char* what;
    const char* is64Bit;
    const char* processBits;
    std::vector<std::pair<int, std::wstring>> folders;
  } cases[] = {
      {"a 32-bit program on a 64-bit machine", "1", "32",
       {{CSIDL_FONTS, L"D:\\Win\\Fonts"},
        {CSIDL_COMMON_PROGRAMS, L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
        {CSIDL_COMMON_APPDATA, L"C:\\ProgramData"},
        {CSIDL_SYSTEM, L"D:\\Win\\System32"},
        {CSIDL_PROGRAM_FILES, L"C:\\Program Files (x86)"},
        {CSIDL_SYSTEMX86, L"D:\\Win\\SysWOW64"},
        {CSIDL_PROGRAM_FILESX86, L"C:\\Program Files (x86)"},
        {CSIDL_PROGRAM_FILES_COMMON, L"C:\\Program Files (x86)\\Common Files"},
        {CSIDL_PROGRAM_FILES_COMMONX86, L"C:\\Program Files (x86)\\Common Files"},
        {CSIDL_COMMON_DOCUMENTS, L"C:\\Users\\Public\\Documents"},
        {CSIDL_PROFILE, L"C:\\Users\\alice"},
        {CSIDL_PERSONAL, L"C:\\Users\\alice\\Documents"},
        {CSIDL_FAVORITES, L"C:\\Users\\alice\\Favorites"},
        {CSIDL_TEMPLATES, L"C:\\Users\\alice\\AppData\\Roaming\\Microsoft\\Windows\\Templates"},
        {CSIDL_APPDATA, L"C:\\Users\\alice\\AppData\\Roaming"},
        {CSIDL_LOCAL_APPDATA, L"C:\\Users\\alice\\AppData\\Local"},
        {CSIDL_MYPICTURES, L"C:\\Users\\alice\\Pictures"}}},
      {"a 64-bit program", "1", "64",
       {{CSIDL_PROGRAM_FILES, L"C:\\Program Files"},
        {CSIDL_PROGRAM_FILES_COMMON, L"C:\\Program Files\\Common Files"},
        {CSIDL_PROGRAM_FILESX86, L"C:\\Program Files (x86)"}}},
      {"a 32-bit machine", "0", "32",
       {{CSIDL_PROGRAM_FILES, L"C:\\Program Files"},
        {CSIDL_SYSTEMX86, L"D:\\Win\\System32"},
        {CSIDL_PROGRAM_FILES_COMMONX86, L"C:\\Program Files\\Common Files"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder image(ImageBuilder::Os::Windows);
    // 64bit and process_bits select which Program Files and system folders apply; windir and
    // USERPROFILE give the roots of the rest.
    image.setConfig("machine", "64bit", c.is64Bit).setConfig("machine", "process_bits", c.processBits);
    image.setConfig("environment", "windir", "D:\\Win").setConfig("environment", "USERPROFILE", "C:\\Users\\alice");
    // What the image names stays as it is.
    image.setConfig("shell_folders", "csidl_35", "E:\\Data");
    std::wstring path;
    for (const auto& [csidl, expected] : c.folders) {
      for (const FolderChoice choice : {FolderChoice::Current, FolderChoice::Default}) {
        EXPECT_EQ(shellFolderPath(csidl, choice, &path), ERROR_SUCCESS) << csidl;
        // CSIDL_COMMON_APPDATA's current value is named by the image and stays E:\Data. Its
        // default is not named, so it takes the standard path, as do all other folders for both
        // choices.
        EXPECT_EQ(path, csidl == CSIDL_COMMON_APPDATA && choice == FolderChoice::Current ? L"E:\\Data" : expected)
            << csidl;
      }
    }
  }
}

}  // namespace
}  // namespace winplat
