/*
 * Tests for Wendle on a built machine image. Each test lays out files, links or registry keys with
 * ImageBuilder, then either starts Wendle through the command interpreter or calls a job function
 * directly, and reads the resulting security back. A started run yields its exit code and
 * everything it printed. kExpectedAcl is the reference list, expectRepaired demands it together
 * with an Administrators owner and group, and expectUntouched demands that an object still has no
 * list. Fault hooks from machine let a test change the disk in the middle of a walk.
 */
#include "wintools/Wendle/Wendle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "platform/image/Faults.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/ColorProfiles.h"
#include "platform/win/Files.h"
#include "platform/win/Registry.h"
#include "platform/win/Security.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/registry/RegistryText.h"
#include "testing/StartedProgram.h"

namespace wendle {
namespace {

using namespace winplat;
using testing_support::ImageBuilder;
using testing_support::importRegText;

// The list every repaired object must carry: written out here rather than taken from the
// code, so that a change to the code's table shows.
const Acl kExpectedAcl{
    {AceType::Allow, kSidSystem, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
    {AceType::Allow, kSidAdministrators, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
    {AceType::Allow, kSidUsers, GENERIC_READ | GENERIC_EXECUTE, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
    {AceType::Allow, kSidEveryone, GENERIC_READ | GENERIC_EXECUTE, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
    {AceType::Allow, kSidCreatorOwner, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
};

// Owner, group and list are read in one call, so expectRepaired can check all three from one
// descriptor.
constexpr std::uint32_t kAllParts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

using WendleRun = testing_support::StartedProgram;

// A new image is built for each test, so objects that one test repairs never leak into another.
class WendleTest : public ::testing::Test {
 protected:
  ImageBuilder image{ImageBuilder::Os::Windows};

  // The two shell-folder settings give the image the folders under which the colour folder
  // (System32) and the zap utility (Program Files (x86)) are looked for.
  void SetUp() override {
    image.setConfig("shell_folders", "csidl_37_default", "C:\\Windows\\System32");
    image.setConfig("shell_folders", "csidl_38_default", "C:\\Program Files (x86)");
    testing_support::installBuiltProgram(image, "Wendle.exe", "C:\\Tools\\Wendle.exe");
  }

  // Starts Wendle as the console cleaner does: through the command interpreter.
  WendleRun wendle(const std::wstring& arguments) {
    // The arguments are appended unquoted, so quotes written in a test, as around
    // "C:\Data\Haldermo", are parsed by cmd and then by Wendle's own split.
    return testing_support::startProgram(L"cmd /c C:\\Tools\\Wendle.exe " + arguments);
  }

  static SecurityDescriptor fileSecurity(const std::wstring& path) {
    SecurityDescriptor descriptor;
    // The path is narrowed by copying each wchar_t into a char, which is readable only for the
    // plain ASCII paths used here; it only labels a failure.
    EXPECT_EQ(getNamedSecurity(path, kAllParts, &descriptor), ERROR_SUCCESS) << std::string(path.begin(), path.end());
    return descriptor;
  }

  // Every call in this file passes a view of 0, and only the list is read, so the key checks
  // compare lists alone.
  static SecurityDescriptor keySecurity(RegKey root, const std::wstring& path, std::uint32_t view) {
    RegKey key = 0;
    SecurityDescriptor descriptor;
    EXPECT_EQ(regOpenKey(root, path, READ_CONTROL | view, &key), ERROR_SUCCESS);
    EXPECT_EQ(regGetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
    return descriptor;
  }

  // The list must be protected from inheritance and must hold exactly the five entries in order; a
  // superset or a different order fails.
  static void expectRepaired(const std::wstring& path) {
    const SecurityDescriptor descriptor = fileSecurity(path);
    EXPECT_EQ(descriptor.owner, kSidAdministrators);
    EXPECT_EQ(descriptor.group, kSidAdministrators);
    EXPECT_TRUE(descriptor.daclProtected);
    ASSERT_TRUE(descriptor.dacl.has_value());
    EXPECT_EQ(*descriptor.dacl, kExpectedAcl);
  }

  // The test relies on objects built by the image having no list and a group other than
  // Administrators, so any write by Wendle shows.
  static void expectUntouched(const std::wstring& path) {
    SecurityDescriptor descriptor;
    ASSERT_EQ(getNamedSecurity(path, kAllParts, &descriptor), ERROR_SUCCESS);
    EXPECT_FALSE(descriptor.dacl.has_value()) << std::string(path.begin(), path.end());
    EXPECT_NE(descriptor.group, kSidAdministrators);
  }
};

// "FOL" in capitals is accepted. A junction to a folder outside the tree and a file link to a file
// outside it must be left alone, and so must their targets.
TEST_F(WendleTest, FolderTreeGetsTheStandardListAndLinksAreLeftAlone) {
  image.file("C:\\Data\\Haldermo\\plugin.dll", "p")
      .file("C:\\Data\\Haldermo\\Glimra\\uninstall_plugin.exe", "u")
      .file("C:\\Data\\Haldermo\\Glimra\\Deep\\nested.txt", "n")
      .file("C:\\Data\\Haldermo\\readonly.txt", "r")
      .file("C:\\Outside\\victim.dll", "v")
      .link("C:\\Data\\Haldermo\\Junction", "C:\\Outside")
      .link("C:\\Data\\Haldermo\\filelink.dll", "C:\\Outside\\victim.dll");
  // The read-only attribute shows that such a file is still given the standard list.
  ASSERT_EQ(setAttributes(L"C:\\Data\\Haldermo\\readonly.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  const WendleRun run = wendle(L"\"C:\\Data\\Haldermo\" FOL");
  EXPECT_EQ(run.exitCode, 0);
  // Empty output means no skip line was printed, because this tree has no file with a second name.
  EXPECT_EQ(run.output, "");
  for (const wchar_t* path : {L"C:\\Data\\Haldermo", L"C:\\Data\\Haldermo\\plugin.dll", L"C:\\Data\\Haldermo\\Glimra",
                              L"C:\\Data\\Haldermo\\Glimra\\uninstall_plugin.exe", L"C:\\Data\\Haldermo\\Glimra\\Deep",
                              L"C:\\Data\\Haldermo\\Glimra\\Deep\\nested.txt", L"C:\\Data\\Haldermo\\readonly.txt"}) {
    expectRepaired(path);
  }
  for (const wchar_t* path : {L"C:\\Outside", L"C:\\Outside\\victim.dll", L"C:\\Data\\Haldermo\\Junction",
                              L"C:\\Data\\Haldermo\\filelink.dll"}) {
    expectUntouched(path);
  }
  // A link given as the folder itself is refused, not followed.
  EXPECT_EQ(repairFolder(L"C:\\Data\\Haldermo\\Junction"), ERROR_ACCESS_DENIED);
  expectUntouched(L"C:\\Outside");
  // A missing folder ends the run with that folder's system error as the exit code.
  EXPECT_EQ(wendle(L"C:\\Data\\Missing fol").exitCode, ERROR_FILE_NOT_FOUND);
}

// A user who can write in the folder moves a sub-folder away while the walk is below it and
// plants a link to a system folder in its place: the system folder's file of the same name
// keeps its list, and the files the walk held get the standard one.
TEST_F(WendleTest, AFolderSwappedForALinkDuringTheWalkIsNeverFollowed) {
  image.file("C:\\Data\\Haldermo\\Glimra\\Deep\\nested.txt", "n")
      .file("C:\\Windows\\Deep\\nested.txt", "system file");
  // The hook runs once Deep has been listed, while the walk is inside it. Glimra is renamed to
  // Moved and a link to C:\Windows is planted under the old name. A walk that reopened folders by
  // path would now reach C:\Windows\Deep.
  machine::afterListing("C:\\Data\\Haldermo\\Glimra\\Deep", [&] {
    ASSERT_EQ(machine::rename("C:\\Data\\Haldermo\\Glimra", "C:\\Data\\Haldermo\\Moved"), 0)
        << machine::lastError();
    image.link("C:\\Data\\Haldermo\\Glimra", "C:\\Windows");
  });
  // The swap does not count as a failure; the walk carries on in the folder it already holds open,
  // which is now Moved\Deep.
  EXPECT_EQ(repairFolder(L"C:\\Data\\Haldermo"), ERROR_SUCCESS);
  // The hook is removed before checking, so it cannot fire again.
  machine::clearFaults();
  expectUntouched(L"C:\\Windows\\Deep\\nested.txt");
  expectUntouched(L"C:\\Windows\\Deep");
  expectRepaired(L"C:\\Data\\Haldermo\\Moved\\Deep\\nested.txt");
}

// `name` is only the case's suffix in the test name. `link` is the spelling that the skip line
// must print.
struct PlantedName {
  const char* name;
  std::string link;     // a second name of the system file
  std::wstring folder;  // handed to "fol"
  uint32_t attributes;  // of the system file
};

// Makes gtest print a failing case by its name instead of by its fields.
void PrintTo(const PlantedName& planted, std::ostream* out) { *out << planted.name; }

class PlantedNameTest : public WendleTest, public ::testing::WithParamInterface<PlantedName> {};

// A user plants a second name (a hard link) of a system file in the folder that "fol" repairs:
// the system file keeps its owner, access list, attributes and bytes, the skip is said on
// standard error, and the rest of the folder is repaired.
TEST_P(PlantedNameTest, ASystemFileKeepsItsSecurity) {
  const PlantedName& planted = GetParam();
  const std::wstring system = L"C:\\Windows\\explorer.exe";
  image.file("C:\\Windows\\explorer.exe", "system program")
      .file("C:\\Data\\Haldermo\\plugin.dll", "p")
      .folder("C:\\Data\\Haldermo\\Glimra");
  // The system file gets a list with no inheritance flags, so a rewrite by Wendle would change the
  // snapshot taken in `before`.
  SecurityDescriptor guarded;
  guarded.dacl = Acl{{AceType::Allow, kSidSystem, GENERIC_ALL, 0}, {AceType::Allow, kSidUsers, GENERIC_READ, 0}};
  ASSERT_EQ(setNamedSecurity(system, DACL_SECURITY_INFORMATION, guarded), ERROR_SUCCESS);
  ASSERT_EQ(setAttributes(system, planted.attributes), ERROR_SUCCESS);
  // ::link runs on the host paths of the image and makes a second name of the same file, which is
  // the hard link Wendle must detect.
  ASSERT_EQ(::link(image.host("C:\\Windows\\explorer.exe").c_str(), image.host(planted.link).c_str()), 0);
  const SecurityDescriptor before = fileSecurity(system);

  const WendleRun run = wendle(L"\"" + planted.folder + L"\" fol");
  EXPECT_EQ(run.exitCode, 0);
  // Exactly one line is expected, naming the planted link as it was given.
  EXPECT_EQ(run.output, "Skipped " + planted.link +
                            ": a file with more than one name (a hard link) keeps its owner and access list.\n");
  EXPECT_EQ(fileSecurity(system), before);
  uint32_t attributes = 0;
  ASSERT_EQ(getAttributes(system, &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes, planted.attributes);
  EXPECT_EQ(image.read("C:\\Windows\\explorer.exe"), "system program");
  // In the GivenAsTheFolder case the path handed to "fol" is itself the second name, so there is
  // no tree to check.
  if (planted.folder == L"C:\\Data\\Haldermo") {
    expectRepaired(L"C:\\Data\\Haldermo\\plugin.dll");
    expectRepaired(L"C:\\Data\\Haldermo\\Glimra");
  }
}

// The four cases are a second name in the folder, one in a subfolder, one of a read-only file, and
// one given as the folder itself.
INSTANTIATE_TEST_SUITE_P(
    EverySpelling, PlantedNameTest,
    ::testing::Values(
        PlantedName{"InTheFolder", "C:\\Data\\Haldermo\\shell.dll", L"C:\\Data\\Haldermo", FILE_ATTRIBUTE_SYSTEM},
        PlantedName{"InASubFolder", "C:\\Data\\Haldermo\\Glimra\\shell.dll", L"C:\\Data\\Haldermo",
                    FILE_ATTRIBUTE_SYSTEM},
        PlantedName{"OfAReadOnlyFile", "C:\\Data\\Haldermo\\shell.dll", L"C:\\Data\\Haldermo",
                    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM},
        PlantedName{"GivenAsTheFolder", "C:\\Data\\Haldermo\\shell.dll", L"C:\\Data\\Haldermo\\shell.dll",
                    FILE_ATTRIBUTE_SYSTEM}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WendleTest, FolderFailuresAreReportedOnlyForTheFolderAndItsOwnFiles) {
  image.file("C:\\Data\\Top\\a.txt", "a").file("C:\\Data\\Top\\z.txt", "z").file("C:\\Data\\Top\\Sub\\locked.txt", "l");
  // Files whose owner is another user and whose list keeps administrators from rewriting it.
  const Token administrator = currentToken();
  // Taking on another user's token lets the test set that user as owner of the two files.
  ASSERT_EQ(setCurrentToken({"S-1-5-21-5-5-5-1005", true}), ERROR_SUCCESS);
  SecurityDescriptor foreign;
  foreign.owner = "S-1-5-21-5-5-5-1005";
  // The deny entry comes before the allow entry, so nobody, administrators included, may rewrite
  // the list.
  foreign.dacl = Acl{{AceType::Deny, kSidEveryone, WRITE_DAC, 0}, {AceType::Allow, kSidEveryone, FILE_ALL_ACCESS, 0}};
  for (const wchar_t* path : {L"C:\\Data\\Top\\a.txt", L"C:\\Data\\Top\\Sub\\locked.txt"}) {
    ASSERT_EQ(setNamedSecurity(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, foreign), ERROR_SUCCESS);
  }
  ASSERT_EQ(setCurrentToken(administrator), ERROR_SUCCESS);

  // The subfolder's failure is not reported; the failing file ends the walk of its folder.
  EXPECT_EQ(repairFolder(L"C:\\Data\\Top"), ERROR_ACCESS_DENIED);
  expectRepaired(L"C:\\Data\\Top");
  EXPECT_EQ(fileSecurity(L"C:\\Data\\Top\\a.txt").owner, "S-1-5-21-5-5-5-1005");
  EXPECT_FALSE(fileSecurity(L"C:\\Data\\Top\\z.txt").dacl.has_value());
  // With a.txt gone the run exits 0, although Sub\locked.txt still fails, which shows that
  // failures below a subfolder do not reach the exit code.
  ASSERT_EQ(deleteFile(L"C:\\Data\\Top\\a.txt"), ERROR_SUCCESS);
  EXPECT_EQ(wendle(L"C:\\Data\\Top fol").exitCode, 0);
  expectRepaired(L"C:\\Data\\Top\\z.txt");
  expectRepaired(L"C:\\Data\\Top\\Sub");
  EXPECT_EQ(fileSecurity(L"C:\\Data\\Top\\Sub\\locked.txt").owner, "S-1-5-21-5-5-5-1005");
}

// Roots are tried in order, and only the first one that opens the key is changed.
TEST_F(WendleTest, KeyGetsTheStandardListInTheFirstRootThatOpens) {
  importRegText(
      "[HKLM\\SOFTWARE\\Classes\\Korvo.Reader\\CurVer]\n"
      "[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Plug]\n"
      "[HKLM\\SOFTWARE\\Classes\\SOFTWARE\\Korvo\\Both]\n"
      "[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Both]\n");
  // The child's list is taken first, to show that the repair does not pass down to subkeys.
  const SecurityDescriptor childBefore = keySecurity(HKEY_CLASSES_ROOT, L"Korvo.Reader\\CurVer", 0);
  EXPECT_EQ(wendle(L"Korvo.Reader REG").exitCode, 0);
  EXPECT_EQ(keySecurity(HKEY_CLASSES_ROOT, L"Korvo.Reader", 0).dacl, kExpectedAcl);
  EXPECT_EQ(keySecurity(HKEY_CLASSES_ROOT, L"Korvo.Reader\\CurVer", 0), childBefore);

  EXPECT_EQ(wendle(L"SOFTWARE\\Korvo\\Plug reg").exitCode, 0);
  EXPECT_EQ(keySecurity(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvo\\Plug", 0).dacl, kExpectedAcl);

  // "Both" exists under HKEY_CLASSES_ROOT and in the WOW6432Node branch of HKLM. Only the
  // classes-root key changes, so later roots are not touched once one has opened.
  EXPECT_EQ(wendle(L"SOFTWARE\\Korvo\\Both reg").exitCode, 0);
  EXPECT_EQ(keySecurity(HKEY_CLASSES_ROOT, L"SOFTWARE\\Korvo\\Both", 0).dacl, kExpectedAcl);
  EXPECT_FALSE(keySecurity(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvo\\Both", 0).dacl.has_value());

  // A key that no root opens, and an empty key name, both end with ERROR_ACCESS_DENIED.
  EXPECT_EQ(wendle(L"SOFTWARE\\Korvo\\Missing reg").exitCode, ERROR_ACCESS_DENIED);
  EXPECT_EQ(repairKey(L""), ERROR_ACCESS_DENIED);
}

TEST_F(WendleTest, ColourProfilesAreInstalledAgain) {
  // A 128-byte header that carries the ICC profile signature at its standard offset; readme.txt
  // has the same size without the signature.
  std::string profile(128, '\0');
  profile.replace(36, 4, "acsp");
  image.file("C:\\Windows\\System32\\spool\\drivers\\color\\one.icm", profile)
      .file("C:\\Windows\\System32\\spool\\drivers\\color\\Two.icc", profile)
      .file("C:\\Windows\\System32\\spool\\drivers\\color\\readme.txt", std::string(128, 'x'))
      .file("C:\\Windows\\System32\\spool\\drivers\\color\\Sub\\three.icm", profile);
  const WendleRun run = wendle(L"ICC");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  const std::vector<InstalledColorProfile> expected{
      {L"one.icm", L"C:\\Windows\\System32\\spool\\drivers\\color\\one.icm"},
      {L"Two.icc", L"C:\\Windows\\System32\\spool\\drivers\\color\\Two.icc"}};
  // Only the .icm and .icc files directly in the colour folder are installed; readme.txt and
  // Sub\three.icm are left out.
  EXPECT_EQ(installedColorProfiles(), expected);
}

// This image has no colour folder, so "icc" does nothing. The other lines lack the job word, carry
// an unknown word or an extra argument, or repeat the job word, and none of them runs a job.
TEST_F(WendleTest, MissingColourFolderAndOtherCommandLinesDoNothing) {
  image.file("C:\\Data\\Tree\\a.txt", "a");
  for (const wchar_t* arguments : {L"icc", L"", L"fol", L"C:\\Data\\Tree", L"C:\\Data\\Tree fix", L"C:\\Data\\Tree fol extra",
                                   L"icc icc"}) {
    const WendleRun run = wendle(arguments);
    // The argument length is streamed only to tell the failing case apart.
    EXPECT_EQ(run.exitCode, 0) << std::wstring(arguments).size();
    EXPECT_EQ(run.output, "");
  }
  expectUntouched(L"C:\\Data\\Tree");
  EXPECT_TRUE(installedColorProfiles().empty());
}

TEST_F(WendleTest, ZapHandsOnlyAProductCodeToTheUtility) {
  const std::string folder = "C:\\Program Files (x86)\\Windows Installer Clean Up";
  // The probe, copied in as Msizap.exe, prints its image path, working folder, command line and
  // arguments, so the output shows exactly how Wendle started it.
  image.copyOf(folder + "\\Msizap.exe", PROCESS_PROBE, 0755);
  const WendleRun run = wendle(L"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90} zap");
  EXPECT_EQ(run.exitCode, 0);
  const std::string line = "\"" + folder + "\\Msizap.exe\" TW! {A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}";
  // The utility runs in its own folder, with its quoted path, the switch TW! and the product code
  // as the only arguments.
  EXPECT_EQ(run.output, "exe=" + folder + "\\Msizap.exe\ncwd=" + folder + "\ncmdline=" + line + "\narg=" + folder +
                            "\\Msizap.exe\narg=TW!\narg={A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}\n");
  // A wildcard, a code with an extra switch, empty braces and empty quotes are each refused:
  // nothing is started and the exit code is still 0.
  for (const wchar_t* code : {L"*", L"\"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90} /P\"", L"{}", L"\"\""}) {
    const WendleRun refused = wendle(std::wstring(code) + L" zap");
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_EQ(refused.output, "");
  }
  // Without the utility the job still ends with 0.
  ASSERT_EQ(deleteFile(std::wstring(folder.begin(), folder.end()) + L"\\Msizap.exe"), ERROR_SUCCESS);
  // "ZAP" in capitals is accepted as well.
  EXPECT_EQ(wendle(L"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90} ZAP").exitCode, 0);
}

}  // namespace
}  // namespace wendle
