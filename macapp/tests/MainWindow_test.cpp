// The main window driven as a person would: the pop-up, the table, the two clean buttons with
// their confirmations, and the menu items.
#include "macapp/KRVTInstallersController.h"

#include <gtest/gtest.h>

#include "macapp/tests/RecordingEngine.h"
#include "platform/image/Journal.h"
#include "platform/mac/Alert.h"
#include "platform/mac/ui/Application.h"
#include "testing/ImageBuilder.h"
#include "testing/MacappFixtures.h"
#include "testing/QuietStandardError.h"

namespace {

using macapp_test::entry;
using macapp_test::Kind;
using macapp_test::RecordingEngine;

// Tests that need this entry to exist on disk create its Info.plist. The test that leaves it out
// has an entry whose path is gone.
constexpr const char* kCollectionPath = "/Library/Application Support/Korvo/Installers/c1/Setup.app";

// An image with alice at the console, a main bundle, and a window whose alerts are answered
// by the button titled `answer` (recorded in `alerts`).
struct WindowFixture {
  testing_support::ImageBuilder image;
  // The fixture builds the main bundle from the image; the tests below find update resources under
  // its bundlePath.
  testing_support::MainBundleFixture bundle{image, std::nullopt};
  testing_support::QuietStandardError quiet;
  // The engine records each call as a string in calls and answers list requests from lists, keyed
  // by group, for example "1.".
  RecordingEngine engine;
  // Members are built in order of declaration, so the engine exists before the controller is given
  // its address and is destroyed after it.
  KRVTInstallersController controller{&engine};
  // Each alert is stored as its informative text, a space, and each button title in brackets, as
  // in "Message [No][Yes]".
  std::vector<std::string> alerts;
  std::string answer = "Cancel";
  // The destructor reinstalls this responder, so one fixture's answers never reach another test.
  macplat::AlertResponder previous;

  WindowFixture() {
    // Paths under the console user's home folder, such as the user installer logs folder, depend
    // on this user.
    image.addUser("alice", 501, 20).setConsoleUser("alice");
    // The shared application is reset here and in the destructor, so the windows and menu items of
    // one fixture do not carry into the next.
    macplat::Application::shared().reset();
    previous = macplat::setAlertResponder([this](const macplat::Alert& alert) -> std::optional<std::size_t> {
      std::string buttons;
      for (const std::string& title : alert.buttonTitles()) buttons += "[" + title + "]";
      alerts.push_back(alert.informativeText + " " + buttons);
      // The answer is the index of the button whose title equals answer. For example, with
      // [Cancel][Cleanup][Try uninstall] and the answer "Cleanup", the index is 1.
      for (std::size_t i = 0; i < alert.buttonTitles().size(); ++i) {
        if (alert.buttonTitles()[i] == answer) return i;
      }
      // When no title matches, the responder gives no index.
      return std::nullopt;
    });
  }
  ~WindowFixture() {
    macplat::setAlertResponder(previous);
    macplat::Application::shared().reset();
  }
  void open() {
    controller.loadMainWindow();
    // The calls made while the window loads are cleared, so expectations count only what the test
    // itself triggers.
    engine.calls.clear();
  }
  std::vector<std::string> journal(const std::string& kind) {
    std::vector<std::string> details;
    // Details of the given kind are returned in the journal's order.
    for (const machine::JournalEntry& e : machine::readJournal()) {
      if (e.kind == kind) details.push_back(e.detail);
    }
    return details;
  }
};

TEST(MainWindow, PopUpListsTheGroupsAndSetsTheCleanAllButton) {
  WindowFixture f;
  f.image.folder("/Library/Application Support/Korvo/VESK");
  f.open();
  const std::vector<std::string>& titles = f.controller.suitePopUpButton->itemTitles();
  // The pop-up holds twelve groups, with "All" first and selected at load.
  ASSERT_EQ(titles.size(), 12u);
  EXPECT_EQ(titles.front(), "All");
  EXPECT_EQ(titles.back(), "Fix Host File");
  EXPECT_EQ(f.controller.suitePopUpButton->titleOfSelectedItem(), "All");
  EXPECT_EQ(f.controller.mainWindow->title(), "Korvo Skyvault Cleanup");
  EXPECT_TRUE(f.controller.cleanAllButton->isEnabled());
  EXPECT_EQ(f.controller.setupVersionTextField->stringValue(), "There is no session to delete.");

  // Index 11 is the last group. The engine is asked for its list by the index plus one and a dot,
  // so the call is "list 12.". The same rule gives "10." for index 9 and "11." for index 10 in the
  // tests below.
  f.controller.suitePopUpButton->choose(11);
  EXPECT_EQ(f.controller.cleanAllButton->title(), "Clean All");
  EXPECT_FALSE(f.controller.cleanAllButton->isEnabled());
  EXPECT_EQ(f.engine.calls, (std::vector<std::string>{"list 12."}));
  // The Clean All button's title follows the chosen group.
  f.controller.suitePopUpButton->choose(8);
  EXPECT_EQ(f.controller.cleanAllButton->title(), "Clean All LS3/LS4");
}

TEST(MainWindow, CleanupSelectedAsksAndDoesWhatTheAnswerSays) {
  struct Case {
    std::string answer;
    bool hostFile;
    std::vector<std::string> calls;
    std::string buttons;
  };
  // Cancel does nothing. "Try uninstall" only launches. Cleanup of a collection runs the engine
  // steps in order and then lists the group again. A host-file fix offers no "Try uninstall"
  // button and runs the hosts step with its name.
  const std::vector<Case> cases = {
      {"Cancel", false, {}, "[Cancel][Cleanup][Try uninstall]"},
      {"Try uninstall", false, {"launch C"}, "[Cancel][Cleanup][Try uninstall]"},
      {"Cleanup", false, {"vorn C", "backup", "pdb C", "zt C", "list 1."}, "[Cancel][Cleanup][Try uninstall]"},
      {"Cleanup", true, {"hosts Fix Host File", "list 1."}, "[Cancel][Cleanup]"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh fixture, so alerts and calls from earlier cases cannot add up.
    WindowFixture f;
    // Info.plist makes the collection's path exist, so the click must ask before cleaning.
    f.image.file(std::string(kCollectionPath) + "/Contents/Info.plist", "<plist/>");
    // Key "1." is the list of "All", the group selected when the window loads.
    f.engine.lists["1."] = {c.hostFile ? entry("/Users/alice/Library/Application Support/Korvo/VESK", "Fix Host File",
                                               Kind::HostFileFix)
                                       : entry(kCollectionPath, "C", Kind::Collection)};
    f.answer = c.answer;
    f.open();
    f.controller.installersTable->selectRow(0);
    ASSERT_TRUE(f.controller.runInstallerButton->performClick());
    EXPECT_EQ(f.engine.calls, c.calls) << c.answer;
    ASSERT_EQ(f.alerts.size(), 1u);
    // A substring is searched because the informative text before the buttons is not under test.
    EXPECT_NE(f.alerts[0].find(c.buttons), std::string::npos) << f.alerts[0];
  }
}

TEST(MainWindow, AnEntryWhosePathIsGoneIsCleanedWithoutAsking) {
  WindowFixture f;
  f.engine.lists["10."] = {entry(kCollectionPath, "C", Kind::Collection)};
  f.open();
  f.controller.suitePopUpButton->choose(9);
  f.controller.installersTable->selectRow(0);
  // Choosing index 9 has already listed "10.", so the calls are cleared again before the click.
  f.engine.calls.clear();
  f.controller.runInstallerButton->performClick();
  EXPECT_TRUE(f.alerts.empty());
  // Without a confirmation the cleanup starts at the "vorn" step and then lists the group again.
  EXPECT_EQ(f.engine.calls, (std::vector<std::string>{"vorn C", "list 10."}));
}

TEST(MainWindow, CleanAllAsksWithTheGroupsMessage) {
  for (const std::string answer : {"No", "Yes"}) {
    WindowFixture f;
    f.answer = answer;
    f.engine.lists["11."] = {entry("/Users/alice/Library/Application Support/Korvo/VESK/ruz.db",
                                   "Korvo Id Credentials", Kind::CredentialStore)};
    // The file makes the credential store exist on disk for the Clean All of group "11.".
    f.image.file("/Users/alice/Library/Application Support/Korvo/VESK/ruz.db", "x");
    f.open();
    f.controller.suitePopUpButton->choose(10);
    f.engine.calls.clear();
    ASSERT_TRUE(f.controller.cleanAllButton->performClick());
    ASSERT_EQ(f.alerts.size(), 1u);
    // The test bundle has no strings table: the key shows.
    EXPECT_EQ(f.alerts[0], "Skyvault CleanAll Message for LSX [No][Yes]");
    // After "Yes", a backup and a listing come before the store is removed by its name, and the
    // group is listed again afterwards. After "No", nothing reaches the engine.
    const std::vector<std::string> expected =
        answer == "Yes" ? std::vector<std::string>{"backup", "list 11.", "RUZ Korvo Id Credentials", "list 11."}
                        : std::vector<std::string>{};
    EXPECT_EQ(f.engine.calls, expected) << answer;
  }
}

TEST(MainWindow, RefreshKeepsTheSelectionByPathAndClearsItWhenGone) {
  WindowFixture f;
  const auto a = entry("/a", "A", Kind::Collection);
  const auto b = entry("/b", "B", Kind::Collection);
  f.engine.lists["1."] = {a, b};
  std::vector<std::string> displayed;
  // The hook records each displayed installation by name, and "none" for null.
  f.controller.setDisplayedInstaller = [&](const std::shared_ptr<KRVTInstaller>& shown) {
    displayed.push_back(shown ? shown->name() : "none");
  };
  f.open();
  f.controller.installersTable->selectRow(1);
  // Row 0 changes but row 1 is still at path /b, so the refresh keeps row 1 selected.
  f.engine.lists["1."] = {entry("/c", "C", Kind::Collection), b};
  macplat::NotificationCenter::shared().post(kApplicationWillBecomeActiveNotification, nullptr);
  EXPECT_EQ(f.controller.installersTable->selectedRow(), std::optional<std::size_t>(1));
  EXPECT_TRUE(f.controller.runInstallerButton->isEnabled());
  // Path /b is gone from the list, so the selection is cleared, the run button is disabled and
  // null is displayed.
  f.engine.lists["1."] = {a};
  f.controller.handleAppActivate();
  EXPECT_EQ(f.controller.installersTable->selectedRow(), std::nullopt);
  EXPECT_FALSE(f.controller.runInstallerButton->isEnabled());
  ASSERT_FALSE(displayed.empty());
  EXPECT_EQ(displayed.back(), "none");
}

TEST(MainWindow, UpdateItemsNameTheirGroupExactly) {
  WindowFixture f;
  const std::string resources = f.bundle.bundlePath() + "/Contents/Resources/";
  // The update carried for "SV Apps" is newer than the shared Setup; the one for
  // "SV Apps, Skyvault & LS6 Products" is not, though its title holds "SV Apps".
  f.image.file(resources + "SV Apps/Korvo Setup Update/Setup.app/Contents/Info.plist",
               testing_support::infoPlistXml({{"CFBundleShortVersionString", "9.1"}}));
  f.image.file(resources + "SV Apps, Skyvault & LS6 Products/Korvo Setup Update/Setup.app/Contents/Info.plist",
               testing_support::infoPlistXml({{"CFBundleShortVersionString", "9.0"}}));
  // The shared Setup is at 9.0. Only an update whose version is above it is enabled, so 9.1 is
  // enabled and 9.0 is not.
  f.image.file("/Applications/Utilities/Korvo Application Manager/D6/Setup.app/Contents/Info.plist",
               testing_support::infoPlistXml({{"CFBundleShortVersionString", "9.0"}}));
  f.open();
  macplat::Menu& menu = macplat::Application::shared().mainMenu();
  macplat::MenuItem* newer = menu.itemWithTitle("Update shared SV Apps Setup to version 9.1");
  macplat::MenuItem* same = menu.itemWithTitle("Update shared SV Apps, Skyvault & LS6 Products Setup to version 9.0");
  ASSERT_NE(newer, nullptr);
  ASSERT_NE(same, nullptr);
  EXPECT_TRUE(newer->isEnabled());
  EXPECT_FALSE(same->isEnabled());
  // Performing the item launches its group's Setup.app, which appears in the journal's "launch"
  // entries.
  ASSERT_TRUE(newer->perform());
  EXPECT_EQ(f.journal("launch"),
            (std::vector<std::string>{resources + "SV Apps/Korvo Setup Update/Setup.app"}));
}

TEST(MainWindow, TheUserLogsMenuOpensTheConsoleUsersFolder) {
  WindowFixture f;
  f.open();
  macplat::MenuItem* userLogs = macplat::Application::shared().mainMenu().itemWithTitle("Open User Installer Logs Folder");
  ASSERT_NE(userLogs, nullptr);
  EXPECT_FALSE(userLogs->isEnabled());
  f.image.folder("/var/root/Library/Logs/Korvo/Installers");
  EXPECT_FALSE(userLogs->isEnabled());
  f.image.folder("/Users/alice/Library/Logs/Korvo/Installers");
  ASSERT_TRUE(userLogs->perform());
  EXPECT_EQ(f.journal("launch"), (std::vector<std::string>{"/Users/alice/Library/Logs/Korvo/Installers"}));
}

TEST(MainWindow, QuitLogsTheEndOnceAndTerminates) {
  WindowFixture f;
  f.open();
  // The quit click must both record the session's end and terminate the shared application.
  f.controller.quitButton->performClick();
  EXPECT_TRUE(f.controller.endSessionLogged());
  EXPECT_TRUE(macplat::Application::shared().isTerminated());
}

}  // namespace
