#include "wincleaner/Pellow/content/PathSafety.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/image/MachineConfig.h"
#include "platform/win/Environment.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "testing/demo/WindowsDemoImage.h"
#include "wincleaner/Pellow/content/RecursiveDelete.h"
#include "wincleaner/Pellow/core/FolderTokens.h"
#include "wincleaner/Pellow/core/ProtectedKeys.h"
#include "wincleaner/Pellow/core/Strings.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow {
namespace {

using pellow_testing::PellowFixture;

class PathSafetyTest : public PellowFixture {};

TEST_F(PathSafetyTest, RefusesSystemFoldersTheirAncestorsAndUnresolvedPaths) {
  const char* const refused[] = {
      "C:\\",
      "c:",
      "C:relative",
      "relative\\folder",
      "\\Program Files (x86)\\Korvo\\Quillmark",
      "\\\\server\\share\\Korvo",
      "[INSTALLDIR]",
      "C:\\Program Files (x86)\\Korvo\\[INSTALLDIR]",
      "[UserHome]\\Korvo",
      "C:\\Windows",
      "C:\\WINDOWS\\system32",
      "C:\\Windows\\SysWOW64",
      "C:\\Windows\\Sysnative",
      "C:\\Program Files",
      "C:\\Program Files (x86)",
      "C:\\Program Files (x86)\\",
      "C:\\Program Files (x86)\\Common Files",
      "C:\\Program Files\\Common Files",
      "C:\\Program Files (x86)\\Korvo",  // [KorvoProgramFiles]
      "C:\\Program Files\\Korvo",        // [KorvoProgramFiles_x64]
      "C:\\Program Files (x86)\\Common Files\\Korvo",
      "C:\\ProgramData",
      "C:\\ProgramData\\Microsoft\\Windows",  // above the Start menu's Programs
      "C:\\Users",
      "C:\\Users\\Public",
      "C:\\Users\\Public\\Documents",
      "C:\\Users\\Admin",
      "C:\\Users\\Admin\\AppData",
      "C:\\Users\\Admin\\AppData\\Roaming",
      "C:\\Users\\Admin\\AppData\\Local",
      "C:\\Users\\Admin\\AppData\\Local\\Temp\\KorvoCleaner",  // the program's own folder
      // Every profile, not only the running user's, and each one's well-known folders.
      "C:\\Users\\bob",
      "c:/users/BOB/Documents/",
      "C:\\Users\\bob\\AppData",
      "C:\\Users\\bob\\AppData\\Local\\Temp",
      "C:\\Users\\bob\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
      "C:\\Users\\Default\\Desktop",
      "C:\\Users\\bob\\Documents\\..\\Downloads",
      "C:\\Program Files (x86)\\Korvo\\Quillmark\\..\\..",
      "C:/Program Files (x86)/Korvo/./",
  };
  for (const char* path : refused) EXPECT_TRUE(unsafeToDeleteReason(state, path)) << path;

  const char* const allowed[] = {
      "C:\\Program Files (x86)\\Korvo\\Quillmark",
      "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\pdb.db",
      "C:\\ProgramData\\Korvo\\VESK",
      "C:\\Users\\Admin\\AppData\\Local\\Korvo\\VESK\\ruz.db",
      "C:\\Users\\Admin\\AppData\\Local\\Temp\\Other",
      "C:\\Windows\\Temp\\Korvo",
      "C:\\Users\\bob\\AppData\\Roaming\\Korvo",
      "C:\\Users\\bob\\Documents\\Korvo\\Presets",
  };
  for (const char* path : allowed) EXPECT_FALSE(unsafeToDeleteReason(state, path)) << path;
}

TEST_F(PathSafetyTest, RefusalIsAnErrorOfTheLog) {
  EXPECT_FALSE(isSafeToDelete(state, "C:\\Program Files (x86)"));
  EXPECT_TRUE(state.log.errorEncountered());
  EXPECT_EQ(logEntries().back(),
            "ERROR: Refused to delete C:\\Program Files (x86): a system or program folder, or a folder above one");
}

// A user plants a junction at "C:\ProgramData\Korvo" that leads into the system folder: a
// delete of anything below it, by file or by tree, must reach nothing.
TEST_F(PathSafetyTest, APlantedJunctionOnTheWayIsRefused) {
  image.file("C:\\Windows\\SysWOW64\\drivers\\keep.sys", "system").file("C:\\Windows\\System32\\drivers\\keep.sys", "system");
  image.link("C:\\ProgramData\\Korvo", "C:\\Windows\\System32");
  EXPECT_TRUE(unsafeToDeleteReason(state, "C:\\ProgramData\\Korvo\\drivers"));
  EXPECT_TRUE(unsafeToDeleteReason(state, "C:\\ProgramData\\Korvo\\drivers\\keep.sys"));
  RecursiveDeleteFolder(state, "C:\\ProgramData\\Korvo\\drivers");
  EXPECT_TRUE(image.exists("C:\\Windows\\System32\\drivers\\keep.sys"));
  EXPECT_TRUE(image.exists("C:\\Windows\\SysWOW64\\drivers\\keep.sys"));
  EXPECT_TRUE(image.exists("C:\\ProgramData\\Korvo"));
  // The junction itself, as the last component, may go; what it leads to stays.
  EXPECT_FALSE(unsafeToDeleteReason(state, "C:\\ProgramData\\Korvo"));
  RecursiveDeleteFolder(state, "C:\\ProgramData\\Korvo");
  EXPECT_FALSE(image.exists("C:\\ProgramData\\Korvo"));
  EXPECT_TRUE(image.exists("C:\\Windows\\System32\\drivers\\keep.sys"));
}

// Below the Windows folder a listed file may go, never a tree.
TEST_F(PathSafetyTest, BelowTheWindowsFolderOnlyFilesMayGo) {
  for (const char* path : {"C:\\Windows\\Temp\\Korvo", "C:\\Windows\\System32\\Korvo\\Quillmark.dll"}) {
    EXPECT_FALSE(unsafeToDeleteReason(state, path, winplat::DeleteScope::Item)) << path;
    EXPECT_EQ(unsafeToDeleteReason(state, path, winplat::DeleteScope::Tree),
              "the Windows folder or a folder below it")
        << path;
  }
}

// Every folder and key that the shipped removal list names, with the folder values of the
// sample machine of `make demo` (and its newest product's install folder for "[INSTALLDIR]"),
// is one the checks let go: they refuse no product's own content. Entries whose tokens this
// edition does not resolve, or that start or end with a blank, name nothing and are never
// checked.
TEST_F(PathSafetyTest, EveryFolderAndKeyOfTheShippedListPassesOnTheSampleMachine) {
  testing_support::makeWindowsDemoImage(image);
  machine::reloadMachineConfig();
  winplat::resetEnvironmentValues();
  state.folders = computeFolderValues(state);
  const std::string installDir = "C:\\Program Files (x86)\\Korvo\\Korvo Quillmark (32 Bit)";

  pugi::xml_document list;
  ASSERT_TRUE(list.load_file(PELLOW_REMOVAL_LIST));
  size_t folders = 0;
  for (const pugi::xpath_node& node : list.select_nodes("//Product//folder")) {
    const std::string text = node.node().text().get();
    const std::string path =
        replaceAll(resolveTokens(state, text, "", "", InstallDirSource::None, false), "[INSTALLDIR]", installDir);
    std::wstring full;
    if (!winplat::hasDriveRoot(winplat::utf8ToWide(path)) || path.find('[') != std::string::npos ||
        winplat::fullPath(winplat::utf8ToWide(path), &full) != 0) {
      continue;
    }
    ++folders;
    EXPECT_FALSE(unsafeToDeleteReason(state, path, winplat::DeleteScope::Tree)) << text << " as " << path;
  }
  EXPECT_GT(folders, 1000u);
  size_t keys = 0;
  for (const pugi::xpath_node& node : list.select_nodes("//Product//reg")) {
    const std::string key = normaliseSeparators(node.node().text().get());
    if (!key.starts_with("HKLM\\") && !key.starts_with("HKCU\\") && !key.starts_with("HKCR\\") &&
        !key.starts_with("HKU\\")) {
      continue;
    }
    ++keys;
    EXPECT_FALSE(protectedKeyReason(key)) << key;
  }
  EXPECT_GT(keys, 1000u);
}

}  // namespace
}  // namespace pellow
