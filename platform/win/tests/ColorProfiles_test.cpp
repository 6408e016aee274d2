/*
 * Tests that the colour folder follows WINDIR and that installColorProfile accepts only regular
 * files carrying the lowercase signature "acsp", copying outside files into the folder. Each test
 * builds a fresh Windows image through ImageBuilder.
 */
#include "platform/win/ColorProfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/image/MachineConfig.h"
#include "testing/ChildProcess.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;

// A 128-byte zero buffer with the signature written at byte 36.
std::string profile(std::string_view signature) {
  std::string bytes(128, '\0');
  bytes.replace(36, signature.size(), signature);
  return bytes;
}

class ColorProfilesTest : public ::testing::Test {
 protected:
  ColorProfilesTest() : image_(ImageBuilder::Os::Windows) {}
  ImageBuilder image_;
};

TEST_F(ColorProfilesTest, FolderFollowsWindir) {
  EXPECT_EQ(colorFolder(), L"C:\\Windows\\System32\\spool\\drivers\\color");
  // The trailing backslash in WINDIR does not appear in the expected folder; the configuration is
  // reloaded so the new value is seen.
  image_.setConfig("environment", "WINDIR", "D:\\WinNT\\");
  machine::reloadMachineConfig();
  EXPECT_EQ(colorFolder(), L"D:\\WinNT\\System32\\spool\\drivers\\color");
}

TEST_F(ColorProfilesTest, OnlyProfilesAreInstalledAndOutsideOnesAreCopiedIn) {
  const std::string folder = "C:\\Windows\\System32\\spool\\drivers\\color\\";
  image_.file(folder + "sRGB.icm", profile("acsp"));
  image_.file("C:\\Users\\Public\\Wide.icc", profile("acsp"));
  image_.file(folder + "text.icm", profile("ACSP"));
  // Forty bytes whose bytes 36 to 39 are not the signature.
  image_.file(folder + "short.icm", std::string(38, '\0') + "ac");
  image_.folder(folder + "folder.icm");
  // A path already in the folder, written in another case, is accepted.
  EXPECT_TRUE(installColorProfile(L"", L"C:\\WINDOWS\\system32\\SPOOL\\drivers\\color\\sRGB.icm"));
  EXPECT_TRUE(installColorProfile(L"", L"C:\\Users\\Public\\Wide.icc"));
  EXPECT_EQ(image_.read(folder + "Wide.icc"), profile("acsp"));
  for (const wchar_t* refused : {L"C:\\Windows\\System32\\spool\\drivers\\color\\text.icm",
                                 L"C:\\Windows\\System32\\spool\\drivers\\color\\short.icm",
                                 L"C:\\Windows\\System32\\spool\\drivers\\color\\folder.icm",
                                 L"C:\\Windows\\System32\\spool\\drivers\\color\\missing.icm"}) {
    EXPECT_FALSE(installColorProfile(L"", refused));
  }
  // A non-empty machine name is refused even for a valid profile.
  EXPECT_FALSE(installColorProfile(L"\\\\other", L"C:\\Users\\Public\\Wide.icc"));
  // A pipe in a folder every user can write is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo(image_.host("C:\\Users\\Public\\pipe.icc").c_str(), 0666), 0);
  // Run in a child process, so a blocking open on the FIFO can affect only the child; 0 means the
  // call returned false.
  EXPECT_EQ(inChild([] { return installColorProfile(L"", L"C:\\Users\\Public\\pipe.icc") ? 1 : 0; }, 5), 0);
  // Only the two accepted profiles are listed, with Wide.icc now under the colour folder.
  EXPECT_EQ(installedColorProfiles(),
            (std::vector<InstalledColorProfile>{{L"sRGB.icm", L"C:\\Windows\\System32\\spool\\drivers\\color\\sRGB.icm"},
                                                {L"Wide.icc", L"C:\\Windows\\System32\\spool\\drivers\\color\\Wide.icc"}}));
}

}  // namespace
}  // namespace winplat
