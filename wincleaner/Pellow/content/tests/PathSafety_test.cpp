#include "wincleaner/Pellow/content/PathSafety.h"

#include <gtest/gtest.h>

#include "wincleaner/Pellow/content/RecursiveDelete.h"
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

}  // namespace
}  // namespace pellow
