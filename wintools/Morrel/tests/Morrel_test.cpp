/*
 * Tests Morrel in two ways: packing and key deletion are called directly, and whole runs start the
 * built program in a Windows machine image and compare its console output, exit code, files and
 * registry. The fixture installs the program before each test. registerBoth seeds the product
 * under test next to a second product that shares one upgrade code, so every clean-up test can
 * also check that the neighbour survives. Registry state is written and read as .reg-style text,
 * and snapshots taken before and after a run show that a refused run touched nothing.
 */
#include "wintools/Morrel/Morrel.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/Installer.h"
#include "platform/win/Registry.h"
#include "platform/win/Security.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "testing/StartedProgram.h"

namespace morrel {
namespace {

using namespace winplat;
using testing_support::exportRegText;
using testing_support::ImageBuilder;
using testing_support::importRegText;

// Packing works group by group, as test PackProductCodeTest shows. The first three groups are
// reversed character by character, so "A1B2C3D4" becomes "4D3C2B1A" and "0718" becomes "8170". The
// last two groups have each pair of characters swapped, so "293A" becomes "92A3".
const std::wstring kCode = L"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}";
const std::string kPacked = "4D3C2B1A6F5E817092A3B4C5D6E7F809";
// The second product: it shares upgrade code BBBB… with kCode, and its keys must still be present
// after every clean-up of kCode.
const std::wstring kOtherCode = L"{11111111-2222-3333-4444-555555555555}";
const std::string kOtherPacked = "11111111222233334444555555555555";
const std::string kInstaller = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer";
const std::string kUninstall = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kUser = "HKU\\S-1-5-21-7-7-7-1001\\Software\\Microsoft\\Installer";

// A key counts as present when its export text is non-empty; the same test is used for keys that
// must be gone.
bool keyExists(const std::string& path) { return !exportRegText(path).empty(); }

using MorrelRun = testing_support::StartedProgram;

class MorrelTest : public ::testing::Test {
 protected:
  // A fresh Windows image for each test, so registry and files seeded in one test are not seen by
  // another.
  ImageBuilder image{ImageBuilder::Os::Windows};

  void SetUp() override {
    // The built binary goes to the path that morrel() below puts at the head of its command line.
    testing_support::installBuiltProgram(image, "Morrel.exe", "C:\\Tools\\Morrel.exe");
  }

  // Starts Morrel as the console cleaner does: through the process stand-in with a Windows
  // command line.
  MorrelRun morrel(const std::wstring& arguments) {
    // The arguments are appended unquoted after one space, so each test quotes whatever it needs
    // itself.
    return testing_support::startProgram(L"C:\\Tools\\Morrel.exe " + arguments);
  }

  // The product's registration as the service writes it, in the 64-bit view, and the places
  // the service leaves for the clean-up: upgrade codes alone and shared, a component, a user
  // hive. A second product shares the shared keys and must survive.
  void registerBoth(const std::wstring& package, int uninstallResult = 0) {
    // The product is registered in the 64-bit view; Morrel reads only that view, so a 32-bit
    // registration would not be found.
    InstalledProduct product;
    product.code = kCode;
    product.package32Bit = false;
    product.properties[L"ProductName"] = L"Korvo Reader";
    // An empty package leaves LocalPackage unset, which makes Morrel skip the uninstall attempt
    // and print no package line.
    if (!package.empty()) product.properties[L"LocalPackage"] = package;
    product.uninstallResult = uninstallResult;
    // The messages are sent to the external UI handler during a failing uninstall; the test then
    // expects them in output order, before the result line.
    if (uninstallResult != 0) {
      product.uninstallMessages = {{INSTALLMESSAGE_ERROR, L"Error 1603: the action failed."},
                                   {INSTALLMESSAGE_INFO, L"Removal ended."}};
    }
    ASSERT_EQ(registerProduct(product), ERROR_SUCCESS);
    InstalledProduct other;
    other.code = kOtherCode;
    other.package32Bit = false;
    // Registering the other product through the service gives it a real product state, which
    // expectRegistrationGone later checks.
    ASSERT_EQ(registerProduct(other), ERROR_SUCCESS);
    // Four places the clean-up must handle. AAAA lists only kPacked, so the whole key goes. BBBB
    // also lists kOtherPacked, so only kPacked's value goes. CCCC is a component that refers to
    // kPacked. The user hive holds Products, Features and upgrade code DDDD. In reg-text the
    // sequence "\\\\" in this C++ literal stands for one backslash in the value.
    importRegText("[HKCR\\Installer\\UpgradeCodes\\AAAA0000AAAA0000AAAA0000AAAA0000]\n\"" + kPacked +
                  "\"=\"\"\n"
                  "[HKCR\\Installer\\UpgradeCodes\\BBBB0000BBBB0000BBBB0000BBBB0000]\n\"" + kPacked + "\"=\"\"\n\"" +
                  kOtherPacked + "\"=\"\"\n[" + kInstaller +
                  "\\UserData\\S-1-5-18\\Components\\CCCC0000CCCC0000CCCC0000CCCC0000]\n\"" + kPacked +
                  "\"=\"C:\\\\Korvo\\\\reader.exe\"\n[" + kUser + "\\Products\\" + kPacked + "]\n[" + kUser +
                  "\\Features\\" + kPacked + "]\n[" + kUser + "\\UpgradeCodes\\DDDD0000DDDD0000DDDD0000DDDD0000]\n\"" +
                  kPacked + "\"=\"\"\n");
  }

  // Order and wording follow the keys seeded above. BBBB gets a "Removing" line but no "Marking"
  // line, because the other product's value keeps it alive. All keys are only queued before "Start
  // removing entries."
  static constexpr const char* kCleanupOutput =
      "Attempting cleanup.\r\n"
      "\tRemoving product reference from upgrade/component code: AAAA0000AAAA0000AAAA0000AAAA0000\r\n"
      "\tMarking upgrade/component code: AAAA0000AAAA0000AAAA0000AAAA0000 for deletion.\r\n"
      "\tRemoving product reference from upgrade/component code: BBBB0000BBBB0000BBBB0000BBBB0000\r\n"
      "\tRemoving product reference from upgrade/component code: CCCC0000CCCC0000CCCC0000CCCC0000\r\n"
      "\tMarking upgrade/component code: CCCC0000CCCC0000CCCC0000CCCC0000 for deletion.\r\n"
      "\tRemoving product reference from upgrade/component code: DDDD0000DDDD0000DDDD0000DDDD0000\r\n"
      "\tMarking upgrade/component code: DDDD0000DDDD0000DDDD0000DDDD0000 for deletion.\r\n"
      "\tStart removing entries.\r\n";

  // Checks every key seeded for kCode, both the service's own keys and the extra places, and then
  // that the shared and neighbouring keys are intact.
  void expectRegistrationGone() {
    EXPECT_FALSE(keyExists("HKCR\\Installer\\Products\\" + kPacked));
    EXPECT_FALSE(keyExists("HKCR\\Installer\\Features\\" + kPacked));
    EXPECT_FALSE(keyExists(kInstaller + "\\UserData\\S-1-5-18\\Products\\" + kPacked));
    EXPECT_FALSE(keyExists(kUninstall + "{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"));
    EXPECT_FALSE(keyExists(kUser + "\\Products\\" + kPacked));
    EXPECT_FALSE(keyExists(kUser + "\\Features\\" + kPacked));
    EXPECT_FALSE(keyExists("HKCR\\Installer\\UpgradeCodes\\AAAA0000AAAA0000AAAA0000AAAA0000"));
    EXPECT_FALSE(keyExists(kInstaller + "\\UserData\\S-1-5-18\\Components\\CCCC0000CCCC0000CCCC0000CCCC0000"));
    EXPECT_FALSE(keyExists(kUser + "\\UpgradeCodes\\DDDD0000DDDD0000DDDD0000DDDD0000"));
    // The shared upgrade code keeps the other product's value; the other product is whole.
    EXPECT_EQ(exportRegText("HKCR\\Installer\\UpgradeCodes\\BBBB0000BBBB0000BBBB0000BBBB0000"),
              "[HKCR\\Installer\\UpgradeCodes\\BBBB0000BBBB0000BBBB0000BBBB0000]\n\"" + kOtherPacked + "\"=\"\"\n");
    EXPECT_TRUE(keyExists("HKCR\\Installer\\Products\\" + kOtherPacked));
    EXPECT_TRUE(keyExists(kUninstall + "{11111111-2222-3333-4444-555555555555}"));
    // Checking that the other product is still reported as installed catches a clean-up that
    // deletes shared service data as well as its keys.
    EXPECT_EQ(msiQueryProductState(kOtherCode), INSTALLSTATE_DEFAULT);
  }

  // The final line of every run. It starts with a line break, so it also ends the "Cleanup
  // returned" line before it; a run that prints nothing else outputs just this.
  static std::string completion(const std::string& code) {
    return "\r\nCleanup for Product Code: " + code + " Completed.\r\n";
  }
};

TEST(PackProductCodeTest, PacksBracedCodesAndRefusesEverythingElse) {
  // The case of the letters is kept: lowercase input gives lowercase output.
  EXPECT_EQ(packProductCode(kCode), L"4D3C2B1A6F5E817092A3B4C5D6E7F809");
  EXPECT_EQ(packProductCode(L"{a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90}"), L"4d3c2b1a6f5e817092a3b4c5d6e7f809");
  // The rejected inputs are: empty, empty braces, a wildcard, too few groups, no braces, a first
  // group of nine digits, a non-hex letter, trailing text and a quoted code. Each also makes
  // cleanInstallerRegistration return false.
  for (const wchar_t* bad : {L"", L"{}", L"*", L"{A1B2C3D4-E5F6-0718-293A}", L"A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90",
                             L"{A1B2C3D4E-5F6-0718-293A-4B5C6D7E8F90}", L"{G1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}",
                             L"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}x", L"\"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F9}\""}) {
    EXPECT_EQ(packProductCode(bad), L"") << bad;
    EXPECT_FALSE(cleanInstallerRegistration(bad)) << bad;
  }
}

TEST_F(MorrelTest, ArgumentsDecideWhatRuns) {
  registerBoth(L"");
  // Snapshot compared at the end of the test; none of these runs may change the machine and user
  // registry.
  const std::string before = exportRegText("HKLM\\SOFTWARE") + exportRegText("HKU");
  // No arguments, and "/z" without a code, produce no output at all, not even the completion line.
  EXPECT_EQ(morrel(L"").output, "");
  EXPECT_EQ(morrel(L"/z").output, "");
  // An unknown switch with a valid code prints only the completion line and starts no uninstall or
  // clean-up.
  const MorrelRun other = morrel(L"/x " + kCode);
  EXPECT_EQ(other.output, completion("{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"));
  EXPECT_EQ(other.exitCode, -1);
  // Malformed codes never reach the registry: "{}" would pack to the name of the parent key.
  for (const std::wstring code : {L"{}", L"*", L"\"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F9}\"",
                                  L"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"}) {
    const MorrelRun run = morrel(L"/z " + code);
    // Only the prefix is compared, because the completion line repeats the malformed argument as
    // it was given. "Cleanup returned: failure" is exactly 25 characters.
    EXPECT_EQ(run.output.substr(0, 25), "Cleanup returned: failure");
    EXPECT_EQ(run.exitCode, -1);
  }
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE") + exportRegText("HKU"), before);
}

TEST_F(MorrelTest, UnknownProductChangesNothing) {
  registerBoth(L"");
  const std::string before = exportRegText("HKLM\\SOFTWARE") + exportRegText("HKU");
  // A well-formed code that is not registered: Morrel prints no package line and no clean-up list,
  // reports failure and leaves every key as it was.
  const MorrelRun run = morrel(L"/z {00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(run.output, "Cleanup returned: failure" + completion("{00000000-0000-0000-0000-000000000001}"));
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE") + exportRegText("HKU"), before);
}

TEST_F(MorrelTest, SuccessfulUninstallDeletesTheCachedPackageOnly) {
  registerBoth(L"C:\\Windows\\Installer\\1a2b.msi");
  image.file("C:\\Windows\\Installer\\1a2b.msi", "MSI-STAND-IN 1\n");
  // "/Z" in capitals is accepted the same as "/z".
  const MorrelRun run = morrel(L"/Z " + kCode);
  EXPECT_EQ(run.output,
            "Cached package path: C:\\Windows\\Installer\\1a2b.msi\r\n"
            "Cached package exists, attempting uninstall.\r\n"
            "Uninstall attempt returned: 0.\r\n"
            "Cleanup returned: success" +
                completion("{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"));
  // A successful uninstall deletes the cached package, and Morrel then does no registry clean-up
  // of its own.
  EXPECT_FALSE(image.exists("C:\\Windows\\Installer\\1a2b.msi"));
  // The service removed its own keys; the places it does not know stay for a clean-up run.
  EXPECT_FALSE(keyExists("HKCR\\Installer\\Products\\" + kPacked));
  // The user-hive key survives, showing that no fallback ran after the uninstall succeeded.
  EXPECT_TRUE(keyExists(kUser + "\\Products\\" + kPacked));
}

TEST_F(MorrelTest, ACachedPackageThatCannotBeDeletedIsTold) {
  registerBoth(L"C:\\Windows\\Installer\\1a2b.msi");
  image.file("C:\\Windows\\Installer\\1a2b.msi", "MSI-STAND-IN 1\n");
  // The locked file makes the delete fail with error 32. That is reported, but the result stays
  // success because the uninstall itself worked.
  image.addConfig("locked_files", "path", "C:\\Windows\\Installer\\1a2b.msi");
  const MorrelRun run = morrel(L"/z " + kCode);
  EXPECT_EQ(run.output,
            "Cached package path: C:\\Windows\\Installer\\1a2b.msi\r\n"
            "Cached package exists, attempting uninstall.\r\n"
            "Uninstall attempt returned: 0.\r\n"
            "Cached package could not be deleted: C:\\Windows\\Installer\\1a2b.msi (error 32).\r\n"
            "Cleanup returned: success" +
                completion("{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"));
  EXPECT_TRUE(image.exists("C:\\Windows\\Installer\\1a2b.msi"));
}

TEST_F(MorrelTest, FailedUninstallPrintsTheMessagesAndCleansTheRegistry) {
  // An uninstall result of 1603 makes Morrel fall back to its own registry clean-up after printing
  // the service's messages.
  registerBoth(L"C:\\Windows\\Installer\\1a2b.msi", 1603);
  image.file("C:\\Windows\\Installer\\1a2b.msi", "MSI-STAND-IN 1\n");
  const MorrelRun run = morrel(L"/z " + kCode);
  EXPECT_EQ(run.output,
            std::string("Cached package path: C:\\Windows\\Installer\\1a2b.msi\r\n"
                        "Cached package exists, attempting uninstall.\r\n"
                        "Error 1603: the action failed.\r\nRemoval ended.\r\n"
                        "Uninstall attempt returned: 1603.\r\n") +
                kCleanupOutput + "Cleanup returned: success" + completion("{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"));
  EXPECT_EQ(run.exitCode, -1);
  expectRegistrationGone();
  // The cached package is still deleted even though the uninstall failed.
  EXPECT_FALSE(image.exists("C:\\Windows\\Installer\\1a2b.msi"));
}

TEST_F(MorrelTest, MissingOrUnusablePackageFallsBackToTheRegistry) {
  struct Case {
    std::wstring package;
    std::string header;
  };
  // Three cases reach the fallback. A valid path to a missing file is printed before the fallback.
  // An empty LocalPackage prints nothing. A path longer than 260 characters is not printed either,
  // so it never gets as far as the file check.
  const Case cases[] = {
      {L"C:\\Windows\\Installer\\gone.msi", "Cached package path: C:\\Windows\\Installer\\gone.msi\r\n"},
      {L"", ""},
      {L"C:\\Windows\\Installer\\" + std::wstring(260, L'x') + L".msi", ""},
  };
  for (const Case& c : cases) {
    // Registering again at each pass restores the keys that the previous pass removed.
    registerBoth(c.package);
    const MorrelRun run = morrel(L"/z " + kCode);
    EXPECT_EQ(run.output, c.header + kCleanupOutput + "Cleanup returned: success" +
                              completion("{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"));
    expectRegistrationGone();
  }
}

TEST_F(MorrelTest, OnlyACachedPackageInTheInstallerFolderIsDeleted) {
  image.file("C:\\Users\\Public\\keep.msi", "x");
  image.file("C:\\Windows\\Installer\\notes.txt", "x");
  image.file("C:\\Windows\\Installer\\Sub\\deeper.msi", "x");
  image.link("C:\\Windows\\Installer\\link.msi", "C:\\Users\\Public\\keep.msi");
  // The paths are: outside the Installer folder, a wrong extension, a sub-folder, a link and a
  // ".." escape. Each fails isCachedPackagePath. The run still succeeds through the registry
  // fallback, but none of these files is deleted.
  for (const std::wstring package : {L"C:\\Users\\Public\\keep.msi", L"C:\\Windows\\Installer\\notes.txt",
                                     L"C:\\Windows\\Installer\\Sub\\deeper.msi", L"C:\\Windows\\Installer\\link.msi",
                                     L"C:\\Windows\\Installer\\..\\..\\Users\\Public\\keep.msi"}) {
    registerBoth(package);
    const MorrelRun run = morrel(L"/z " + kCode);
    EXPECT_NE(run.output.find("Cleanup returned: success"), std::string::npos);
  }
  // The link's target keeps its content, so neither the link nor the "..\\" path reached it.
  EXPECT_EQ(image.read("C:\\Users\\Public\\keep.msi"), "x");
  EXPECT_TRUE(image.exists("C:\\Windows\\Installer\\link.msi"));
  EXPECT_TRUE(image.exists("C:\\Windows\\Installer\\notes.txt"));
  EXPECT_TRUE(image.exists("C:\\Windows\\Installer\\Sub\\deeper.msi"));
}

TEST_F(MorrelTest, KeysThatStayMakeTheRunFailButTheQueueGoesOn) {
  registerBoth(L"");
  // "!undeletable" marks a key that cannot be deleted. It sits two levels under the Products key,
  // so that key keeps children and stays.
  importRegText("[HKCR\\Installer\\Products\\" + kPacked + "\\Icons\\Pinned]\n!undeletable\n");
  const MorrelRun run = morrel(L"/z " + kCode);
  // The clean-up list is unchanged, but the result becomes failure because one queued key still
  // exists.
  EXPECT_EQ(run.output, kCleanupOutput + std::string("Cleanup returned: failure") +
                            completion("{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"));
  // The Products key survives whole: its value and the chain down to Pinned are kept, not pruned
  // partway.
  EXPECT_EQ(exportRegText("HKCR\\Installer\\Products\\" + kPacked),
            "[HKCR\\Installer\\Products\\" + kPacked + "]\n\"ProductName\"=\"Korvo Reader\"\n[HKCR\\Installer\\Products\\" + kPacked +
                "\\Icons]\n[HKCR\\Installer\\Products\\" + kPacked + "\\Icons\\Pinned]\n!undeletable\n");
  // Keys queued after the one that stayed are still deleted: one failure does not stop the queue.
  EXPECT_FALSE(keyExists("HKCR\\Installer\\Features\\" + kPacked));
  EXPECT_FALSE(keyExists(kUninstall + "{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"));
}

TEST_F(MorrelTest, TreesAreDeletedDownToTenLevels) {
  std::string ten = "HKLM\\SOFTWARE\\Ten";
  std::string eleven = "HKLM\\SOFTWARE\\Eleven";
  // "Ten" has ten levels below it (L1 to L10), exactly the limit; "Eleven" has one level more.
  for (int level = 1; level <= 10; ++level) ten += "\\L" + std::to_string(level);
  for (int level = 1; level <= 11; ++level) eleven += "\\L" + std::to_string(level);
  importRegText("[" + ten + "]\n[" + eleven + "]\n");
  const std::string elevenBefore = exportRegText("HKLM\\SOFTWARE\\Eleven");
  EXPECT_EQ(deleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Ten", true, 0), ERROR_SUCCESS);
  EXPECT_FALSE(keyExists("HKLM\\SOFTWARE\\Ten"));
  // Beyond ten levels the deepest key is never reached, so every ancestor keeps a child. The call
  // fails, and the unchanged export shows that no level was deleted.
  EXPECT_NE(deleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Eleven", true, 0), ERROR_SUCCESS);
  EXPECT_EQ(exportRegText("HKLM\\SOFTWARE\\Eleven"), elevenBefore);
  // A missing key reports not-found rather than success.
  EXPECT_EQ(deleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Missing", true, 0), ERROR_FILE_NOT_FOUND);
}

TEST_F(MorrelTest, AKeyThatRefusesAdministratorsIsRepairedAndDeleted) {
  importRegText("[HKLM\\SOFTWARE\\Locked\\Child]\n\"v\"=\"1\"\n[HKLM\\SOFTWARE\\Shut\\Child]\n");
  // The deny entry for Administrators stops even an administrator from opening the key, while
  // SYSTEM keeps full access. The child carries the same list, so the repair must work at two
  // levels.
  const Acl refusing{{AceType::Deny, kSidAdministrators, KEY_ALL_ACCESS, 0}, {AceType::Allow, kSidSystem, KEY_ALL_ACCESS, 0}};
  const Acl open{{AceType::Allow, kSidEveryone, KEY_ALL_ACCESS, 0}};
  for (const auto& [path, acl] : {std::pair{L"SOFTWARE\\Locked", refusing}, std::pair{L"SOFTWARE\\Locked\\Child", refusing},
                                  std::pair{L"SOFTWARE\\Shut", open}}) {
    RegKey key = 0;
    // Only WRITE_DAC is asked for, which is enough to replace the access list while the current
    // list still allows it.
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, path, WRITE_DAC | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
    SecurityDescriptor descriptor;
    descriptor.dacl = acl;
    ASSERT_EQ(regSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
  }
  // An undeletable child keeps its parent: the parent is neither deleted nor its security
  // rewritten.
  importRegText("[HKLM\\SOFTWARE\\Shut\\Child]\n!undeletable\n");
  RegKey probe = 0;
  // This shows the key really refuses full access before Morrel runs, so the success below depends
  // on the security repair.
  ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Locked", KEY_ALL_ACCESS | KEY_WOW64_64KEY, &probe),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(deleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Locked", true, 0), ERROR_SUCCESS);
  EXPECT_FALSE(keyExists("HKLM\\SOFTWARE\\Locked"));

  // Shut is opened without trouble, but its undeletable child keeps it. The call fails, and its
  // open access list must stay exactly as set: a kept key gets no repair.
  EXPECT_NE(deleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shut", true, 0), ERROR_SUCCESS);
  RegKey shut = 0;
  ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shut", READ_CONTROL | KEY_WOW64_64KEY, &shut), ERROR_SUCCESS);
  SecurityDescriptor after;
  ASSERT_EQ(regGetKeySecurity(shut, DACL_SECURITY_INFORMATION, &after), ERROR_SUCCESS);
  EXPECT_EQ(regCloseKey(shut), ERROR_SUCCESS);
  ASSERT_TRUE(after.dacl.has_value());
  EXPECT_EQ(*after.dacl, open);
}

}  // namespace
}  // namespace morrel
