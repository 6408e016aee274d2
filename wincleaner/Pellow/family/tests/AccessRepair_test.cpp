#include "wincleaner/Pellow/family/AccessRepair.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "platform/win/Registry.h"
#include "platform/win/Security.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "wincleaner/Pellow/family/tests/FamilyFixture.h"

namespace pellow {
namespace {

using pellow_testing::FamilyFixture;
using pellow_testing::kProgramFolder;

TEST(FolivantRegKeysTest, HundredAndOneKeysOfSixtyFiveDistinctOnes) {
  const std::vector<std::string> keys(kFolivantRegKeys.begin(), kFolivantRegKeys.end());
  EXPECT_EQ(keys.size(), 101u);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 65u);
  const auto kind = [&](std::string_view prefix) {
    return std::count_if(keys.begin(), keys.end(), [&](const std::string& key) { return key.starts_with(prefix); });
  };
  EXPECT_EQ(kind("CLSID\\"), 15);
  EXPECT_EQ(kind("TypeLib\\"), 7);
  EXPECT_EQ(kind("Interface\\"), 5);
  EXPECT_EQ(kind("AppID\\"), 2);
  EXPECT_EQ(kind("."), 10);
  EXPECT_EQ(kind("MIME\\"), 4);
  EXPECT_EQ(kind("SOFTWARE\\"), 24);
  for (const std::string& key : keys) EXPECT_EQ(key.find('"'), std::string::npos) << key;
}

// On a 32-bit machine: the security stand-in does not apply the system folder's redirection
// of a 64-bit one, so the access tool could not reach the plug-in's folder there.
class AccessRepairTest : public FamilyFixture {
 protected:
  const std::string system32 = "C:\\Windows\\System32";
  const std::string regsvr32 = system32 + "\\regsvr32.exe";
  void SetUp() override {
    image.setConfig("machine", "64bit", "0");
    machine::reloadMachineConfig();
    installBuilt("Wendle.exe");
    scriptedProgram(regsvr32, 0);
    image.file(system32 + "\\jscript.dll", "library");
    image.file(system32 + "\\Haldermo\\Glimra\\uninstall_plugin.exe", "stub");
    testing_support::importRegText("[HKLM\\SOFTWARE\\Classes\\FoliPDF.PDF]\n@=\"Reader\"\n");
  }
};

// One run, for every command is a process start: the script engine's registration fails,
// which is an error, and the repair goes on.
TEST_F(AccessRepairTest, ScriptEngineThenFolderThenEveryKeyThenColourProfilesInTheProgramFolder) {
  scriptedProgram(regsvr32, 3);
  // A second name of a system file, planted in the plug-in's folder.
  image.file(system32 + "\\kernel32.dll", "system library");
  const std::string planted = system32 + "\\Haldermo\\Glimra\\kernel32.dll";
  ASSERT_EQ(::link(image.host(system32 + "\\kernel32.dll").c_str(), image.host(planted).c_str()), 0);
  EXPECT_TRUE(FolivantFixPermissionRegKeys(state));
  // The access tool's own output follows this entry in the log.
  EXPECT_NE(logBytes().find("] Error: Failed to register jscript.dll"), std::string::npos);
  EXPECT_TRUE(state.log.errorEncountered());

  EXPECT_EQ(starts(regsvr32), std::vector<std::string>{"C:\\Windows\\System32|/s jscript.dll"});
  const std::string wendle = std::string(kProgramFolder) + "\\Wendle.exe";
  std::vector<std::string> expected{"\"C:\\Windows\\System32\\Haldermo\" fol"};
  for (const char* key : kFolivantRegKeys) expected.push_back("\"" + std::string(key) + "\" reg");
  expected.push_back("icc");
  EXPECT_EQ(startsOf(wendle), expected);

  // The real tool did its work: the plug-in's folder and a key carry its standard list.
  winplat::SecurityDescriptor folder;
  ASSERT_EQ(winplat::getNamedSecurity(winplat::utf8ToWide(system32 + "\\Haldermo\\Glimra"),
                                      winplat::DACL_SECURITY_INFORMATION | winplat::OWNER_SECURITY_INFORMATION,
                                      &folder),
            winplat::ERROR_SUCCESS);
  EXPECT_TRUE(folder.dacl.has_value());
  // The system file keeps its security, and the tool's line about it is in the log.
  winplat::SecurityDescriptor library;
  ASSERT_EQ(winplat::getNamedSecurity(winplat::utf8ToWide(system32 + "\\kernel32.dll"),
                                      winplat::DACL_SECURITY_INFORMATION | winplat::OWNER_SECURITY_INFORMATION,
                                      &library),
            winplat::ERROR_SUCCESS);
  EXPECT_FALSE(library.dacl.has_value());
  EXPECT_NE(logBytes().find("Skipped " + planted + ": a file with more than one name (a hard link) keeps its owner and "
                            "access list."),
            std::string::npos);
  winplat::RegKey key = 0;
  ASSERT_EQ(winplat::regOpenKey(winplat::HKEY_CLASSES_ROOT, L"FoliPDF.PDF", winplat::READ_CONTROL, &key),
            winplat::ERROR_SUCCESS);
  winplat::SecurityDescriptor keySecurity;
  EXPECT_EQ(winplat::regGetKeySecurity(key, winplat::DACL_SECURITY_INFORMATION, &keySecurity), winplat::ERROR_SUCCESS);
  EXPECT_EQ(winplat::regCloseKey(key), winplat::ERROR_SUCCESS);
  EXPECT_TRUE(keySecurity.dacl.has_value());
  EXPECT_EQ(winplat::wideToUtf8(winplat::currentDirectory()), kProgramFolder);
}

}  // namespace
}  // namespace pellow
