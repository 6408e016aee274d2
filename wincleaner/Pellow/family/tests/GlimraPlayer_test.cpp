/*
 * Tests for the Glimra player clean-up: version matching, the fixed list of product codes, the two
 * uninstall stubs and the installer-registered uninstallers. Programs are placed with
 * scriptedProgram, which gives each one an exit code and records each start. What a run did is
 * read back in three ways: zapAttempts reads the codes from the cleaner's log, so it works when
 * the remover is absent; zappedCodes reads the arguments the remover was actually started with;
 * and starts or startsOf read the other programs' starts.
 */
#include "wincleaner/Pellow/family/GlimraPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/win/Installer.h"
#include "platform/win/Security.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "wincleaner/Pellow/core/Validation.h"
#include "wincleaner/Pellow/family/tests/FamilyFixture.h"

namespace pellow {
namespace {

using pellow_testing::FamilyFixture;
using pellow_testing::kSystem32Seen;

std::vector<std::string> allCodes() { return {kGlimraProductCodes.begin(), kGlimraProductCodes.end()}; }

TEST(VersionMatchAnyTest, ComparesWholeComponentsOfTheRelease) {
  const struct {
    const char* installed;
    bool matches;
  } cases[] = {{"10.2.152.26", true}, {"10.2", true},  {"10.2.0.1", true}, {"10.3", false},
               {"10.20", false},      {"10", false},   {"", false},        {"1.10.2", false},
               {"10.2.", true},       {".10.2", false}};
  for (const auto& c : cases) EXPECT_EQ(VersionMatchAny(c.installed, {"10.2"}), c.matches) << c.installed;
  EXPECT_TRUE(VersionMatchAny("9.1", {"10.2", "9.1"}));
  EXPECT_FALSE(VersionMatchAny("10.2", {}));
}

// 88 entries with 83 distinct values means five codes appear twice. The count loop shows that no
// code appears three times. zappedCodes and zapAttempts are compared with this full list, repeats
// included, so each repeat is expected to be tried again.
TEST(GlimraProductCodesTest, EightyEightBracedCodesWithFiveRepeatsAndOneInLowerCase) {
  const std::vector<std::string> codes = allCodes();
  EXPECT_EQ(codes.size(), 88u);
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), 83u);
  int lowerCase = 0;
  for (const std::string& code : codes) {
    EXPECT_TRUE(isBracedGuid(code)) << code;
    lowerCase += std::any_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'f'; }) ? 1 : 0;
  }
  EXPECT_EQ(lowerCase, 1);
  for (const std::string& code : codes) {
    const auto count = std::count(codes.begin(), codes.end(), code);
    EXPECT_LE(count, 2) << code;
  }
}

class GlimraPlayerTest : public FamilyFixture {
 protected:
  // The folder as this 32-bit test sees it under SysWOW64. The cleaner names the same files under
  // system32 in its log.
  const std::string glimra = std::string(kSystem32Seen) + "\\Haldermo\\Glimra";

  // Two of the player's releases registered with the installer service, so that a run shows
  // whether their registrations went.
  void registerTwoReleases() {
    // Indexes 0 and 87 are the first and last entries of the list.
    for (const char* code : {kGlimraProductCodes[0], kGlimraProductCodes[87]}) {
      winplat::InstalledProduct product;
      product.code = winplat::utf8ToWide(code);
      ASSERT_EQ(winplat::registerProduct(product), winplat::ERROR_SUCCESS);
    }
  }
  // A code counts as registered when the installer service reports any state other than unknown.
  static bool registered(const char* code) {
    return winplat::msiQueryProductState(winplat::utf8ToWide(code)) != winplat::INSTALLSTATE_UNKNOWN;
  }
};

struct StubCase {
  const char* name;
  // -100 means no file is placed for that stub. Any other value is the exit code the placed stub
  // returns.
  int activeX;  // exit code, or -100 when the stub is missing
  int plugin;
  bool zaps;
};

class StubCombinationTest : public GlimraPlayerTest, public ::testing::WithParamInterface<StubCase> {};

// Without the remover in the program folder: each code is still tried, in order, and logged.
TEST_P(StubCombinationTest, AnyFailedStubOrNoStubCleansEveryRegistration) {
  const StubCase& c = GetParam();
  if (c.activeX != -100) scriptedProgram(glimra + "\\uninstall_activeX.exe", c.activeX);
  if (c.plugin != -100) scriptedProgram(glimra + "\\uninstall_plugin.exe", c.plugin);
  // Morrel.exe is not installed here, so the test reads the attempts from the log. Without the
  // second argument, the run is expected to write nothing to the console.
  removeQPCodes(state);

  EXPECT_EQ(zapAttempts(), c.zaps ? allCodes() : std::vector<std::string>{});
  const std::string system32 = "C:\\Windows\\system32\\Haldermo\\Glimra\\";
  if (c.activeX != -100) {
    EXPECT_TRUE(logHas("Executing command: \"" + system32 + "uninstall_activeX.exe --silent\""));
    EXPECT_TRUE(logHas("Return code: \"" + std::to_string(c.activeX) + "\""));
  }
  EXPECT_TRUE(console->output.empty());
}

// The table gives the expected result: codes are tried when the activeX stub is absent or when any
// stub that is present fails. When every stub that is present succeeds, no code is tried, as in
// OnlyFirstSucceeds and BothSucceed.
INSTANTIATE_TEST_SUITE_P(Stubs, StubCombinationTest,
                         ::testing::Values(StubCase{"FirstSucceedsSecondFails", 0, 1, true},
                                           StubCase{"OnlyFirstSucceeds", 0, -100, false},
                                           StubCase{"NoStub", -100, -100, true},
                                           StubCase{"FirstFailsSecondSucceeds", 1, 0, true},
                                           StubCase{"BothSucceed", 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlimraPlayerTest, WithoutStubsTheRealRemoverTakesEveryRegistration) {
  installBuilt("Morrel.exe");
  registerTwoReleases();
  removeQPCodes(state);
  // The real remover receives all 88 codes in list order. Both registrations made above are
  // expected to be gone afterwards, and the log line for the last code ends in CRLF.
  EXPECT_EQ(zappedCodes(), allCodes());
  EXPECT_FALSE(registered(kGlimraProductCodes[0]));
  EXPECT_FALSE(registered(kGlimraProductCodes[87]));
  EXPECT_NE(logBytes().find("Cleanup for Product Code: " + std::string(kGlimraProductCodes[87]) + " Completed.\r\n"),
            std::string::npos);
}

TEST_F(GlimraPlayerTest, StubsInAFolderAUserOwnsAreNeverRun) {
  scriptedProgram(glimra + "\\uninstall_activeX.exe", 0);
  scriptedProgram(glimra + "\\uninstall_plugin.exe", 0);
  const winplat::Token administrator = winplat::currentToken();
  const std::string user = "S-1-5-21-5-5-5-1005";
  // The owner is changed while running as that user, and the administrator token is restored
  // before the run. This way only the file's owner separates the two stubs.
  ASSERT_EQ(winplat::setCurrentToken({user, false}), winplat::ERROR_SUCCESS);
  winplat::SecurityDescriptor owned;
  owned.owner = user;
  ASSERT_EQ(winplat::setNamedSecurity(winplat::utf8ToWide(glimra + "\\uninstall_plugin.exe"),
                                      winplat::OWNER_SECURITY_INFORMATION, owned),
            winplat::ERROR_SUCCESS);
  ASSERT_EQ(winplat::setCurrentToken(administrator), winplat::ERROR_SUCCESS);

  // With true, the started command also appears on the console (checked below).
  removeQPCodes(state, true);
  // The first stub ran; the planted one did not, and counts as failed.
  const std::string started = "C:\\Windows\\System32\\Haldermo\\Glimra\\";
  // starts compares paths without regard to case, so the System32 spelling here matches the path
  // the program records for itself.
  EXPECT_EQ(starts(started + "uninstall_activeX.exe").size(), 1u);
  EXPECT_TRUE(starts(started + "uninstall_plugin.exe").empty());
  // The refused plugin stub counts as a failure, so every code is still tried.
  EXPECT_EQ(zapAttempts(), allCodes());
  EXPECT_NE(console->output.find("uninstall_activeX.exe --silent"), std::string::npos);
  EXPECT_TRUE(logHas("Command: \"C:\\Windows\\system32\\Haldermo\\Glimra\\uninstall_plugin.exe --silent\" failed "
                     "due to exception:: not run: its folder or file is not owned by Administrators or SYSTEM"));
}

TEST_F(GlimraPlayerTest, RegisteredUninstallersOfRelease10Point2RunInBothViews) {
  for (const char* program : {"C:\\Tools\\ax32.exe", "C:\\Tools\\ax64.exe", "C:\\Tools\\old.exe"}) {
    scriptedProgram(program, 0);
  }
  testing_support::importRegText(
      "[HKLM\\SOFTWARE\\WOW6432Node\\Haldermont\\GlimraPlayerActiveX]\n"
      "\"UninstallerPath\"=\"C:\\\\Tools\\\\ax32.exe\"\n\"Version\"=\"10.2.0.1\"\n"
      "[HKLM\\SOFTWARE\\Haldermont\\GlimraPlayerActiveX]\n"
      "\"UninstallerPath\"=\"C:\\\\Tools\\\\ax64.exe\"\n\"Version\"=\"10.2.152.26\"\n"
      "[HKLM\\SOFTWARE\\WOW6432Node\\Haldermont\\GlimraPlayerPlugin]\n"
      "\"UninstallerPath\"=\"C:\\\\Tools\\\\old.exe\"\n\"Version\"=\"10.1\"\n"
      "[HKLM\\SOFTWARE\\Haldermont\\GlimraPlayerPlugin]\n"
      "\"UninstallerPath\"=\"C:\\\\Tools\\\\missing.exe\"\n\"Version\"=\"10.2\"\n");
  RemoveGlimraPlayer(state);
  EXPECT_EQ(startsOf("C:\\Tools\\ax32.exe"), std::vector<std::string>{"-uninstall"});
  EXPECT_EQ(startsOf("C:\\Tools\\ax64.exe"), std::vector<std::string>{"-uninstall"});
  // The 10.1 uninstaller must not start at all.
  EXPECT_TRUE(starts("C:\\Tools\\old.exe").empty());
}

}  // namespace
}  // namespace pellow
