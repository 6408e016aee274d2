/*
 * Tests for the merge-module clean-up and for reading one property from a package. The media
 * folder holds one subfolder per module, each with a package of the same name. The remover
 * Morrel.exe is installed before each test, so zappedCodes shows which product codes reached it. A
 * module is expected to be handed over only when its folder name matches and its package gives a
 * braced GUID. Each case that is left out is expected to be logged with its reason.
 */
#include "wincleaner/Pellow/family/MergeModules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/Installer.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "wincleaner/Pellow/family/Cobbet.h"
#include "wincleaner/Pellow/family/tests/FamilyFixture.h"

namespace pellow {
namespace {

using pellow_testing::FamilyFixture;

// A handler whose address is installed only to read back the handler that was set before it.
int unrelatedHandler(void*, std::uint32_t, const wchar_t*) { return 0; }

class MergeModulesTest : public FamilyFixture {
 protected:
  const std::string media = "D:\\Media";
  void SetUp() override { installBuilt("Morrel.exe"); }

  void package(const std::string& entry, const std::string& contents) {
    image.file(media + "\\" + entry + "\\" + entry + ".msi", contents);
  }
  static std::string standIn(const std::string& code) { return "MSI-STAND-IN 1\nProductCode=" + code + "\n"; }
};

// Each case first sets full internal UI and no external handler. The two set calls afterwards
// return the previous settings, which shows that GetMSIProperty restored both. This holds when the
// property is empty or absent, when the package cannot be read and when the file is missing, and
// in each of those cases the value returned is "".
TEST_F(MergeModulesTest, GetMSIPropertyRestoresTheInstallerSettingsWhateverHappens) {
  package("A", standIn("{11111111-2222-3333-4444-555555555555}") + "Empty=\n");
  image.file(media + "\\Bad.msi", "not a package\n");
  const struct {
    std::string path;
    const wchar_t* property;
    const wchar_t* value;
  } cases[] = {
      {media + "\\A\\A.msi", L"ProductCode", L"{11111111-2222-3333-4444-555555555555}"},
      {media + "\\A\\A.msi", L"Empty", L""},
      {media + "\\A\\A.msi", L"Missing", L""},
      {media + "\\Bad.msi", L"ProductCode", L""},
      {media + "\\Gone.msi", L"ProductCode", L""},
  };
  for (const auto& c : cases) {
    winplat::msiSetInternalUI(winplat::INSTALLUILEVEL_FULL);
    winplat::msiSetExternalUI(nullptr, 0, nullptr);
    EXPECT_EQ(GetMSIProperty(winplat::utf8ToWide(c.path), c.property), c.value) << c.path;
    EXPECT_EQ(winplat::msiSetInternalUI(winplat::INSTALLUILEVEL_NOCHANGE), winplat::INSTALLUILEVEL_FULL) << c.path;
    EXPECT_EQ(winplat::msiSetExternalUI(&unrelatedHandler, 0, nullptr), nullptr) << c.path;
  }
}

// Folder names are expected to match without regard to case, so MICROSOFT_VC90_CRT is taken. Of
// the two folders spelled ph and PH, only the code from ph is expected to reach the remover. Other
// is expected not to reach it, and a folder without a package adds no code.
TEST_F(MergeModulesTest, OnlyRuntimeAndPhModulesWithABracedCodeReachTheRemover) {
  const std::string runtime = "{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}";
  const std::string ph = "{0F0E0D0C-0B0A-0908-0706-050403020100}";
  winplat::InstalledProduct product;
  product.code = winplat::utf8ToWide(runtime);
  ASSERT_EQ(winplat::registerProduct(product), winplat::ERROR_SUCCESS);
  package("MICROSOFT_VC90_CRT", standIn(runtime));
  package("microsoft_vc80_atl", "unreadable");
  package("Microsoft_VC100_MFC", standIn("*"));
  package("ph", standIn(ph));
  package("PH", standIn("{22222222-2222-2222-2222-222222222222}"));
  package("Other", standIn("{33333333-3333-3333-3333-333333333333}"));
  image.folder(media + "\\Microsoft_VC71_NoPackage");
  RemoveMergeModules(state, media);

  EXPECT_EQ(zappedCodes(), (std::vector<std::string>{runtime, ph}));
  // The runtime product is registered beforehand, so this shows the remover really removed it.
  EXPECT_EQ(winplat::msiQueryProductState(product.code), winplat::INSTALLSTATE_UNKNOWN);
  EXPECT_EQ(console->output,
            "\nRemoving merge modules. Please wait...\nRemoving merge module " + runtime +
                " MICROSOFT_VC90_CRT\nRemoving merge module " + ph +
                " ph\nFinished removing merge modules. Now retry the installation from the media.");
  EXPECT_TRUE(logHas("Merge module microsoft_vc80_atl skipped: its package gives no product code"));
  std::cerr << "BYTES[" << logBytes() << "]\n";
  EXPECT_TRUE(logHas("Merge module Microsoft_VC100_MFC skipped: its product code is not a braced GUID: *"));
}

// With the Japanese language and code page 932, the start and finish messages are still logged, in
// Japanese, even though the media folder does not exist and no code is handed over.
TEST_F(MergeModulesTest, JapaneseTextsAndAMissingMediaFolder) {
  state.gLanguage = "j";
  console->outputPage = 932;
  RemoveMergeModules(state, "D:\\Missing");
  EXPECT_TRUE(zappedCodes().empty());
  EXPECT_TRUE(logHas("Merge Modules を削除しています。 お待ちください..."));
  EXPECT_TRUE(logHas("merge modules の削除が終了しました。 メディアからインストールを再試行します。"));
}

}  // namespace
}  // namespace pellow
