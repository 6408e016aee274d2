/*
 * Checks how Windows paths are completed, refused and redirected before the image layer opens
 * them. fullPath resolves relative, drive-relative and dotted names against the current folder
 * taken from MACHINE_WINDOWS_CWD. toMachinePath refuses names Windows would alter and clears its
 * output on failure. redirectedPath maps System32 to SysWOW64 for a 32-bit program on a 64-bit
 * image, except for shared subfolders, inside a RedirectionOff scope, or when the image config
 * says otherwise. The current folder and the module path come from MACHINE_WINDOWS_CWD and
 * MACHINE_EXE, which the tests set and clear through ScopedEnvironment.
 */
#include "platform/win/WindowsPaths.h"

#include <gtest/gtest.h>

#include "platform/image/MachineFs.h"
#include "platform/win/WinErrors.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;
using testing_support::ScopedEnvironment;

TEST(WindowsPathsTest, FullPathCompletesAndFolds) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  ScopedEnvironment cwd("MACHINE_WINDOWS_CWD", "C:\\Users\\Public");
  struct Case {
    std::wstring input, expected;
  };
  const Case cases[] = {
      {L"docs\\a.txt", L"C:\\Users\\Public\\docs\\a.txt"},
      {L"\\Temp", L"C:\\Temp"},
      {L"c:/a/./b/../c", L"C:\\a\\c"},
      {L"C:..\\x", L"C:\\Users\\x"},
      {L"D:x", L"D:\\x"},
      {L"\\\\?\\C:\\a", L"C:\\a"},
      {L"C:\\..\\..\\a", L"C:\\a"},
  };
  for (const Case& c : cases) {
    std::wstring full;
    EXPECT_EQ(fullPath(c.input, &full), ERROR_SUCCESS) << c.input;
    EXPECT_EQ(full, c.expected) << c.input;
  }
}

TEST(WindowsPathsTest, NamesTheTargetWouldBendAreRefused) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  struct Case {
    std::wstring input;
    int status;
  };
  // UNC names are refused as bad pathnames. Invalid-name cases include a drive inside a path, a
  // device name even with an extension, a trailing dot or space, and wildcard or control
  // characters.
  const Case cases[] = {
      {L"", ERROR_BAD_PATHNAME},
      {L"\\\\server\\share\\x", ERROR_BAD_PATHNAME},
      {L"C:\\a\\D:\\b", ERROR_INVALID_NAME},
      {L"C:\\a\\con.txt", ERROR_INVALID_NAME},
      {L"C:\\a\\LPT1", ERROR_INVALID_NAME},
      {L"C:\\a\\hosts.", ERROR_INVALID_NAME},
      {L"C:\\a\\hosts ", ERROR_INVALID_NAME},
      {L"C:\\a\\b?c", ERROR_INVALID_NAME},
      {L"C:\\a\\b\tc", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    std::string machinePath = "unchanged";
    EXPECT_EQ(toMachinePath(c.input, &machinePath), c.status) << c.input;
    // On any refusal, the output is cleared rather than left as it was.
    EXPECT_EQ(machinePath, "");
  }
  std::wstring full;
  // Only exact device names are refused, so "console" passes.
  EXPECT_EQ(fullPath(L"C:\\a\\console", &full), ERROR_SUCCESS);  // only the exact device names
}

TEST(WindowsPathsTest, System32IsRedirectedForA32BitProgramExceptSharedFolders) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  struct Case {
    std::wstring input, expected;
  };
  // Matching ignores case, and results use the canonical folder spelling. drivers\etc, spool,
  // CatRoot2 and LogFiles stay in System32, but other files under drivers are redirected.
  // Sysnative reaches the real System32, and a name that only starts with System32 is left alone.
  const Case cases[] = {
      {L"C:\\Windows\\System32\\Haldermo\\x", L"C:\\Windows\\SysWOW64\\Haldermo\\x"},
      {L"c:\\windows\\system32", L"C:\\Windows\\SysWOW64"},
      {L"C:\\Windows\\System32\\drivers\\etc\\hosts", L"C:\\Windows\\System32\\drivers\\etc\\hosts"},
      {L"C:\\Windows\\System32\\drivers\\x.sys", L"C:\\Windows\\SysWOW64\\drivers\\x.sys"},
      {L"C:\\Windows\\System32\\spool\\drivers\\color\\a.icc", L"C:\\Windows\\System32\\spool\\drivers\\color\\a.icc"},
      {L"C:\\Windows\\System32\\CatRoot2\\x", L"C:\\Windows\\System32\\CatRoot2\\x"},
      {L"C:\\Windows\\System32\\LogFiles", L"C:\\Windows\\System32\\LogFiles"},
      {L"C:\\Windows\\Sysnative\\cmd.exe", L"C:\\Windows\\System32\\cmd.exe"},
      {L"C:\\Windows\\System32x\\a", L"C:\\Windows\\System32x\\a"},
  };
  for (const Case& c : cases) {
    std::wstring full;
    ASSERT_EQ(fullPath(c.input, &full), ERROR_SUCCESS);
    EXPECT_EQ(redirectedPath(full), c.expected) << c.input;
  }
  {
    // Redirection is off only while this object lives, as the next check shows.
    RedirectionOff off;
    EXPECT_EQ(redirectedPath(L"C:\\Windows\\System32\\a"), L"C:\\Windows\\System32\\a");
  }
  EXPECT_EQ(redirectedPath(L"C:\\Windows\\System32\\a"), L"C:\\Windows\\SysWOW64\\a");

  // The redirected name is what the image layer opens.
  image.file("C:\\Windows\\SysWOW64\\Haldermo\\x", "32-bit");
  std::string machinePath;
  // Any case of the name reaches the redirected file in the image.
  ASSERT_EQ(toMachinePath(L"C:\\WINDOWS\\system32\\haldermo\\X", &machinePath), ERROR_SUCCESS);
  EXPECT_EQ(machine::readFile(machinePath), "32-bit");
}

TEST(WindowsPathsTest, NoRedirectionFor64BitProgramsOrImages) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  image.setConfig("machine", "process_bits", "64");
  // With the default config, this same path is redirected to SysWOW64, as the previous test shows.
  EXPECT_EQ(redirectedPath(L"C:\\Windows\\System32\\a"), L"C:\\Windows\\System32\\a");
  image.setConfig("machine", "process_bits", "32");
  image.setConfig("machine", "64bit", "0");
  EXPECT_EQ(redirectedPath(L"C:\\Windows\\System32\\a"), L"C:\\Windows\\System32\\a");
}

TEST(WindowsPathsTest, CurrentFolderAndModulePath) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  ScopedEnvironment cwd("MACHINE_WINDOWS_CWD", std::nullopt);
  ScopedEnvironment exe("MACHINE_EXE", std::nullopt);
  // With MACHINE_WINDOWS_CWD unset, the current folder is the root of C:.
  EXPECT_EQ(currentDirectory(), L"C:\\");
  image.file("C:\\Program Files\\a.txt", "");
  EXPECT_EQ(setCurrentDirectory(L"c:\\program files"), ERROR_SUCCESS);
  // The drive letter is uppercased, but the folder keeps the caller's spelling.
  EXPECT_EQ(currentDirectory(), L"C:\\program files");
  // A file is refused with ERROR_DIRECTORY, and a missing name with ERROR_FILE_NOT_FOUND; neither
  // failure changes the current folder.
  EXPECT_EQ(setCurrentDirectory(L"a.txt"), ERROR_DIRECTORY);
  EXPECT_EQ(setCurrentDirectory(L"missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(currentDirectory(), L"C:\\program files");

  std::wstring module;
  EXPECT_EQ(moduleFileName(&module), ERROR_FILE_NOT_FOUND);
  ::setenv("MACHINE_EXE", "C:\\Program Files\\Korvo\\Pellow.exe", 1);
  // With MACHINE_EXE now set, its value is returned exactly as given.
  EXPECT_EQ(moduleFileName(&module), ERROR_SUCCESS);
  EXPECT_EQ(module, L"C:\\Program Files\\Korvo\\Pellow.exe");
}

}  // namespace
}  // namespace winplat
