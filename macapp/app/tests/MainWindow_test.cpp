// The main window driven as a person would: the pop-up, the table with its icon and title
// columns, the two clean buttons with their confirmations, the menu items, and every alert
// of the window answered from the terminal.
#include "macapp/app/KRVTInstallersController.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "macapp/app/tests/RecordingEngine.h"
#include "platform/image/Journal.h"
#include "platform/mac/Alert.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/ui/Application.h"
#include "platform/mac/ui/Terminal.h"
#include "testing/ImageBuilder.h"
#include "testing/QuietStandardError.h"
#include "testing/fixtures/macapp/MacappFixtures.h"

namespace {

using macapp_test::entry;
using macapp_test::Kind;
using macapp_test::RecordingEngine;

constexpr const char* kCollectionPath = "/Library/Application Support/Korvo/Installers/c1/Setup.app";

// An image with alice at the console, a main bundle, and a window whose alerts are answered
// by the button titled `answer` (recorded in `alerts`).
struct WindowFixture {
  testing_support::ImageBuilder image;
  testing_support::MainBundleFixture bundle{image, std::nullopt};
  testing_support::QuietStandardError quiet;
  RecordingEngine engine;
  // The controller keeps a pointer to engine, which is declared above it so it is constructed
  // first and destroyed last; every engine call the window makes lands in engine.calls.
  KRVTInstallersController controller{&engine};
  std::vector<std::string> alerts;
  std::string answer = "Cancel";
  // The responder that was installed before this fixture, put back by the destructor so later
  // fixtures do not reach this one's lambda after it is destroyed.
  macplat::AlertResponder previous;

  WindowFixture() {
    image.addUser("alice", 501, 20).setConsoleUser("alice");
    // Clears the shared application's windows and menus so nothing from an earlier test shows in
    // this one.
    macplat::Application::shared().reset();
    // The lambda captures this, so it must be replaced before the fixture dies, which is why the
    // destructor restores previous before anything else.
    previous = macplat::setAlertResponder([this](const macplat::Alert& alert) -> std::optional<std::size_t> {
      std::string buttons;
      for (const std::string& title : alert.buttonTitles()) buttons += "[" + title + "]";
      // Each alert is recorded as its informative text followed by its titles in brackets, for
      // example "Skyvault CleanAll Message for LSX [No][Yes]".
      alerts.push_back(alert.informativeText + " " + buttons);
      // Presses the first button whose title equals answer: with answer "Cleanup" and buttons
      // [Cancel][Cleanup][Try uninstall], index 1 is returned.
      for (std::size_t i = 0; i < alert.buttonTitles().size(); ++i) {
        if (alert.buttonTitles()[i] == answer) return i;
      }
      // No button carries the answer's title.
      return std::nullopt;
    });
  }
  ~WindowFixture() {
    macplat::setAlertResponder(previous);
    macplat::Application::shared().reset();
  }
  void open() {
    // Loading the window already lists the default group; clearing calls afterwards leaves only
    // what the test itself triggers.
    controller.loadMainWindow();
    engine.calls.clear();
  }
  // Shows the window and runs a terminal session over `script`; returns its transcript.
  std::string session(const std::string& script) {
    // The window is made key first so the terminal session acts on it; the session reads script
    // line by line until its end and writes everything it shows to out.
    controller.mainWindow->makeKeyAndOrderFront();
    std::istringstream in(script);
    std::ostringstream out;
    macplat::TerminalSession(in, out).run();
    return out.str();
  }
  // Returns the details of journal entries of one kind, in journal order, such as the paths the
  // application asked to launch.
  std::vector<std::string> journal(const std::string& kind) {
    std::vector<std::string> details;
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
  // Index 0 is "All" and index 11 is "Fix Host File", so the pop-up holds twelve groups.
  const std::vector<std::string>& titles = f.controller.suitePopUpButton->itemTitles();
  ASSERT_EQ(titles.size(), 12u);
  EXPECT_EQ(titles.front(), "All");
  EXPECT_EQ(titles.back(), "Fix Host File");
  EXPECT_EQ(f.controller.suitePopUpButton->titleOfSelectedItem(), "All");
  EXPECT_EQ(f.controller.mainWindow->title(), "Korvo Skyvault Cleanup");
  EXPECT_TRUE(f.controller.cleanAllButton->isEnabled());
  EXPECT_EQ(f.controller.setupVersionTextField->stringValue(), "There is no session to delete.");

  // choose takes a zero-based index; the group at index 11 is listed under the key "12.", one more
  // than the index.
  ASSERT_TRUE(f.controller.suitePopUpButton->choose(11));
  EXPECT_EQ(f.controller.cleanAllButton->title(), "Clean All");
  EXPECT_FALSE(f.controller.cleanAllButton->isEnabled());
  // Choosing a group lists it once; the call from loading the window was cleared by open.
  EXPECT_EQ(f.engine.calls, (std::vector<std::string>{"list 12."}));
  ASSERT_TRUE(f.controller.suitePopUpButton->choose(8));
  EXPECT_EQ(f.controller.cleanAllButton->title(), "Clean All LS3/LS4");
}

TEST(MainWindow, CleanupSelectedAsksAndDoesWhatTheAnswerSays) {
  struct Case {
    std::string answer;
    bool hostFile;
    std::vector<std::string> calls;
    std::string buttons;
  };
  const std::vector<Case> cases = {
      {"Cancel", false, {}, "[Cancel][Cleanup][Try uninstall]"},
      {"Try uninstall", false, {"launch C"}, "[Cancel][Cleanup][Try uninstall]"},
      {"Cleanup", false, {"vorn C", "backup", "pdb C", "zt C", "list 1."}, "[Cancel][Cleanup][Try uninstall]"},
      {"Cleanup", true, {"hosts Fix Host File", "list 1."}, "[Cancel][Cleanup]"},
  };
  for (const Case& c : cases) {
    WindowFixture f;
    // Writing the Info.plist makes the entry's path exist; without it the entry is cleaned at once
    // without an alert, as the next test shows.
    f.image.file(std::string(kCollectionPath) + "/Contents/Info.plist", "<plist/>");
    // Entries are looked up by list key, and "1." is the key of the "All" group shown when the
    // window opens.
    f.engine.lists["1."] = {c.hostFile ? entry("/Users/alice/Library/Application Support/Korvo/VESK", "Fix Host File",
                                               Kind::HostFileFix)
                                       : entry(kCollectionPath, "C", Kind::Collection)};
    f.answer = c.answer;
    f.open();
    f.controller.installersTable->selectRow(0);
    ASSERT_TRUE(f.controller.runInstallerButton->performClick());
    // Cancel runs nothing, Try uninstall only launches, and Cleanup runs the clean-up steps and
    // then relists "1." to refresh the table.
    EXPECT_EQ(f.engine.calls, c.calls) << c.answer;
    ASSERT_EQ(f.alerts.size(), 1u);
    // A host-file fix offers only Cancel and Cleanup; a collection adds Try uninstall.
    EXPECT_NE(f.alerts[0].find(c.buttons), std::string::npos) << f.alerts[0];
  }
}

TEST(MainWindow, AnEntryWhosePathIsGoneIsCleanedWithoutAsking) {
  WindowFixture f;
  // kCollectionPath is never created in this image, so the entry's path is gone.
  f.engine.lists["10."] = {entry(kCollectionPath, "C", Kind::Collection)};
  f.open();
  // Index 9 is the group listed under "10.".
  ASSERT_TRUE(f.controller.suitePopUpButton->choose(9));
  f.controller.installersTable->selectRow(0);
  // Choosing the group listed "10." itself; clearing here keeps only the calls made by the click.
  f.engine.calls.clear();
  ASSERT_TRUE(f.controller.runInstallerButton->performClick());
  EXPECT_TRUE(f.alerts.empty());
  // Only the vorn step runs and the group is relisted: no backup, pdb or zt steps, and no alert.
  EXPECT_EQ(f.engine.calls, (std::vector<std::string>{"vorn C", "list 10."}));
}

TEST(MainWindow, CleanAllAsksWithTheGroupsMessage) {
  for (const std::string answer : {"No", "Yes"}) {
    WindowFixture f;
    f.answer = answer;
    f.engine.lists["11."] = {entry("/Users/alice/Library/Application Support/Korvo/VESK/ruz.db",
                                   "Korvo Id Credentials", Kind::CredentialStore)};
    f.image.file("/Users/alice/Library/Application Support/Korvo/VESK/ruz.db", "x");
    f.open();
    // Index 10 is the group listed under "11.".
    ASSERT_TRUE(f.controller.suitePopUpButton->choose(10));
    f.engine.calls.clear();
    ASSERT_TRUE(f.controller.cleanAllButton->performClick());
    ASSERT_EQ(f.alerts.size(), 1u);
    // The test bundle has no strings table: the key shows.
    EXPECT_EQ(f.alerts[0], "Skyvault CleanAll Message for LSX [No][Yes]");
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
  // The table shows these two rows; the list is swapped below to act as a change on disk between
  // refreshes.
  f.engine.lists["1."] = {a, b};
  std::vector<std::string> displayed;
  // Records the name of each installer the window shows, or "none" when it shows none.
  f.controller.setDisplayedInstaller = [&](const std::shared_ptr<KRVTInstaller>& shown) {
    displayed.push_back(shown ? shown->name() : "none");
  };
  f.open();
  f.controller.installersTable->selectRow(1);
  // B moves nowhere (row 1 still), but row 0 becomes another entry; the selection follows B by its
  // path "/b".
  f.engine.lists["1."] = {entry("/c", "C", Kind::Collection), b};
  // Posting the activation notification refreshes the table the same way as calling
  // handleAppActivate directly below.
  macplat::NotificationCenter::shared().post(kApplicationWillBecomeActiveNotification, nullptr);
  EXPECT_EQ(f.controller.installersTable->selectedRow(), std::optional<std::size_t>(1));
  EXPECT_TRUE(f.controller.runInstallerButton->isEnabled());
  // B is gone from the new list, so the selection is cleared, the clean button disabled, and the
  // shown installer set to none.
  f.engine.lists["1."] = {a};
  f.controller.handleAppActivate();
  EXPECT_EQ(f.controller.installersTable->selectedRow(), std::nullopt);
  EXPECT_FALSE(f.controller.runInstallerButton->isEnabled());
  ASSERT_FALSE(displayed.empty());
  EXPECT_EQ(displayed.back(), "none");
}

TEST(MainWindow, UpdateItemsNameTheirGroupExactly) {
  WindowFixture f;
  // Update bundles are looked up under the bundle's Resources folder, in a folder named after the
  // group.
  const std::string resources = f.bundle.bundlePath() + "/Contents/Resources/";
  // The update carried for "SV Apps" is newer than the shared Setup; the one for
  // "SV Apps, Skyvault & LS6 Products" is not, though its title holds "SV Apps".
  f.image.file(resources + "SV Apps/Korvo Setup Update/Setup.app/Contents/Info.plist",
               testing_support::infoPlistXml({{"CFBundleShortVersionString", "9.1"}}));
  f.image.file(resources + "SV Apps, Skyvault & LS6 Products/Korvo Setup Update/Setup.app/Contents/Info.plist",
               testing_support::infoPlistXml({{"CFBundleShortVersionString", "9.0"}}));
  // The shared Setup the updates are compared with, at version 9.0.
  f.image.file("/Applications/Utilities/Korvo Application Manager/D6/Setup.app/Contents/Info.plist",
               testing_support::infoPlistXml({{"CFBundleShortVersionString", "9.0"}}));
  f.open();
  macplat::Menu& menu = macplat::Application::shared().mainMenu();
  // Titles are matched exactly, so the "SV Apps" item is told apart from the longer group that
  // contains those words.
  macplat::MenuItem* newer = menu.itemWithTitle("Update shared SV Apps Setup to version 9.1");
  macplat::MenuItem* same = menu.itemWithTitle("Update shared SV Apps, Skyvault & LS6 Products Setup to version 9.0");
  ASSERT_NE(newer, nullptr);
  ASSERT_NE(same, nullptr);
  // Each update item follows a separator.
  const auto& items = menu.items();
  // Walks every menu item to find both update items and checks the item just before each.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].get() == newer || items[i].get() == same) {
      ASSERT_GT(i, 0u);
      EXPECT_TRUE(items[i - 1]->isSeparatorItem()) << items[i]->title();
    }
  }
  EXPECT_TRUE(newer->isEnabled());
  // Version 9.0 equals the shared Setup's 9.0, so that item stays disabled; 9.1 is newer and
  // enabled.
  EXPECT_FALSE(same->isEnabled());
  ASSERT_TRUE(newer->perform());
  // Performing the item launches the update's Setup.app, which shows up as the only launch in the
  // journal.
  EXPECT_EQ(f.journal("launch"),
            (std::vector<std::string>{resources + "SV Apps/Korvo Setup Update/Setup.app"}));
}

TEST(MainWindow, TheUserLogsMenuOpensTheConsoleUsersFolder) {
  WindowFixture f;
  f.open();
  macplat::MenuItem* userLogs = macplat::Application::shared().mainMenu().itemWithTitle("Open User Installer Logs Folder");
  ASSERT_NE(userLogs, nullptr);
  EXPECT_FALSE(userLogs->isEnabled());
  // Creating root's logs folder leaves the item disabled; only the console user's folder counts,
  // and the check is made each time isEnabled is asked.
  f.image.folder("/var/root/Library/Logs/Korvo/Installers");
  EXPECT_FALSE(userLogs->isEnabled());
  f.image.folder("/Users/alice/Library/Logs/Korvo/Installers");
  // With alice's folder present, performing the item launches that folder.
  ASSERT_TRUE(userLogs->perform());
  EXPECT_EQ(f.journal("launch"), (std::vector<std::string>{"/Users/alice/Library/Logs/Korvo/Installers"}));
}

// A home that is not alice's is no folder of hers to show. The window takes the run's one
// verdict on her: the home stays out of the menu when it changes hands afterwards.
TEST(MainWindow, TheUserLogsMenuKeepsTheRunsVerdictOnTheConsoleUser) {
  WindowFixture f;
  // Alice's home is owned by root when the window loads.
  f.image.folder("/Users/alice/Library/Logs/Korvo/Installers").owner("/Users/alice", 0, 0);
  f.open();
  macplat::MenuItem* userLogs = macplat::Application::shared().mainMenu().itemWithTitle("Open User Installer Logs Folder");
  ASSERT_NE(userLogs, nullptr);
  EXPECT_FALSE(userLogs->isEnabled());
  // Giving the home back to alice after loading changes neither the item's state nor what
  // performing it does.
  f.image.owner("/Users/alice", 501, 20);
  EXPECT_FALSE(userLogs->isEnabled());
  EXPECT_FALSE(userLogs->perform());
  EXPECT_TRUE(f.journal("launch").empty());
}

TEST(MainWindow, TheTableShowsIconsAndTitlesLevelWithThem) {
  WindowFixture f;
  const std::string collection = "/Library/Application Support/Korvo/Installers/c1/Setup.app";
  // The icon is named in Info.plist without its extension; the table then shows "Suite.icns".
  f.image.file(collection + "/Contents/Info.plist", testing_support::infoPlistXml({{"CFBundleIconFile", "Suite"}}));
  f.image.file(collection + "/Contents/Resources/Suite.icns", "icon");
  f.engine.lists["1."] = {KRVTInstaller::installerWithPath(collection, "Suite C", Kind::Collection),
                          entry("/Users/alice/Library/Application Support/Korvo/VESK", "Fix Host File",
                                Kind::HostFileFix)};
  f.open();
  const std::vector<macplat::TableColumn>& columns = f.controller.installersTable->columns();
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].identifier, "image");
  EXPECT_TRUE(columns[0].showsImages);
  EXPECT_EQ(columns[1].identifier, "title");
  ASSERT_EQ(columns[1].dataCell, f.controller.titleColumnOffsetTextField);
  // The title cell is drawn 14 points lower than its frame so the text lines up with the icon.
  EXPECT_EQ(f.controller.titleColumnOffsetTextField->offset(), 14.0f);
  columns[1].dataCell->drawInteriorWithFrame({0, 0, 300, 40}, f.controller.installersTable.get());
  EXPECT_EQ(f.controller.titleColumnOffsetTextField->drawnInteriorFrames(),
            (std::vector<macplat::Rect>{{0, 14, 300, 26}}));
  const std::string transcript = f.session("");
  // An empty script only prints the window; the host-file fix has no icon and shows "-" in the
  // image column.
  EXPECT_NE(transcript.find("Table: image | Installation\n  1) Suite.icns | Suite C\n  2) - | Fix Host File\n"),
            std::string::npos)
      << transcript;
}

// Every alert of the main window, answered from the terminal by yes, no, each button's number
// and title (alone and after click), and by the end of the input: what the answer ran. The
// button that changes nothing is the one a no and the end of the input press.
TEST(MainWindow, EveryAlertAnsweredFromTheTerminalDoesWhatTheAnswerSays) {
  using Calls = std::vector<std::string>;
  const std::string kCredentialsPath = "/Users/alice/Library/Application Support/Korvo/VESK/ruz.db";
  // One alert of the window: how to prepare the image, the terminal actions that open it, what
  // those actions call first, its buttons in order, the calls each button runs, the button a yes
  // presses (nullopt where yes is refused) and the button that runs nothing.
  struct AlertCase {
    std::string name;
    std::function<void(WindowFixture&)> prepare;
    std::string open;        // the actions that open the alert
    Calls opening;           // what they call before the alert
    std::vector<std::string> buttons;
    std::vector<Calls> pressed;  // what each button runs
    std::optional<std::size_t> yes;
    std::size_t unchanged;   // the button that changes nothing
  };
  const auto credentialStore = [&] { return entry(kCredentialsPath, "Korvo Id Credentials", Kind::CredentialStore); };
  const std::vector<AlertCase> alerts = {
      {"host-file fix",
       [](WindowFixture& f) {
         f.engine.lists["1."] = {entry("/Users/alice/Library/Application Support/Korvo/VESK", "Fix Host File",
                                       Kind::HostFileFix)};
       },
       "select 1\nclick Cleanup selected\n",
       {},
       {"Cancel", "Cleanup"},
       {{}, {"hosts Fix Host File", "list 1."}},
       1,
       0},
      {"entry cleanup",
       [](WindowFixture& f) {
         f.image.file(std::string(kCollectionPath) + "/Contents/Info.plist", "<plist/>");
         f.engine.lists["1."] = {entry(kCollectionPath, "C", Kind::Collection)};
       },
       "select 1\nclick Cleanup selected\n",
       {},
       {"Cancel", "Cleanup", "Try uninstall"},
       {{}, {"vorn C", "backup", "pdb C", "zt C", "list 1."}, {"launch C"}},
       std::nullopt,
       0},
      {"Clean All of All",
       [&](WindowFixture& f) {
         f.image.folder("/Library/Application Support/Korvo/VESK");
         // With the VESK folder present and "All" chosen, Yes runs every group's clean-up in turn,
         // relisting "1." before and after.
         f.engine.lists["1."] = {credentialStore()};
       },
       "click Clean All\n",
       {},
       {"No", "Yes"},
       {{},
        {"backup", "list 1.", "RUZ Korvo Id Credentials", "files LSInstaller LS3_LS4", "pdb-based",
         "files LSInstaller LS5_LS6_EXCLUDING_YAV", "inventories", "list 1."}},
       1,
       0},
      {"Clean All of another group",
       [&](WindowFixture& f) {
         f.image.file(kCredentialsPath, "x");
         f.engine.lists["11."] = {credentialStore()};
       },
       "choose 11\nclick Clean Korvo Id Credentials\n",
       {"list 11."},
       {"No", "Yes"},
       {{}, {"backup", "list 11.", "RUZ Korvo Id Credentials", "list 11."}},
       1,
       0},
      {"update not run",
       [](WindowFixture& f) {
         f.image.file(f.bundle.bundlePath() +
                          "/Contents/Resources/SV Apps/Korvo Setup Update/Setup.app/Contents/Info.plist",
                      testing_support::infoPlistXml({{"CFBundleShortVersionString", "9.1"}}));
         // The journal cannot be written, so the update cannot be started.
         f.image.folder("/.machine/journal.tsv");
       },
       "menu Update shared SV Apps Setup to version 9.1\n",
       {},
       {"OK"},
       {{}},
       0,
       0},
  };
  for (const AlertCase& a : alerts) {
    // Each answer with the button it must press.
    std::vector<std::pair<std::string, std::size_t>> answers = {{"", a.unchanged}, {"no\n", a.unchanged}};
    // A refused yes is followed by the end of the input, which presses the unchanged button.
    answers.emplace_back("yes\n", a.yes.value_or(a.unchanged));  // a refused yes, then the end of the input
    // Each button is pressed four ways: by its 1-based number and its title, each alone and after
    // click; three buttons give 2 + 1 + 12 = 15 answers.
    for (std::size_t i = 0; i < a.buttons.size(); ++i) {
      const std::string number = std::to_string(i + 1);
      for (const std::string& answer : {number, "click " + number, a.buttons[i], "click " + a.buttons[i]})
        answers.emplace_back(answer + "\n", i);
    }
    for (const auto& [answer, button] : answers) {
      SCOPED_TRACE(a.name + ", answered " + (answer.empty() ? "by the end of the input" : answer));
      // A fresh fixture for each answer so calls and alerts from one answer do not reach the next.
      WindowFixture f;
      a.prepare(f);
      f.open();
      const std::string transcript = f.session(a.open + answer);
      std::string shown;
      // Buttons are shown on one line, for example "1) [No]  2) [Yes]", separated by two spaces.
      for (std::size_t i = 0; i < a.buttons.size(); ++i)
        shown += (i == 0 ? "" : "  ") + std::to_string(i + 1) + ") [" + a.buttons[i] + "]";
      EXPECT_NE(transcript.find(shown + "\n"), std::string::npos) << transcript;
      // The expected calls are those made while opening the alert followed by those of the pressed
      // button.
      Calls expected = a.opening;
      expected.insert(expected.end(), a.pressed[button].begin(), a.pressed[button].end());
      EXPECT_EQ(f.engine.calls, expected) << transcript;
    }
  }
}

// The clean-ups themselves, on an image: only an answer that says so removes the credential
// store, however the alert is answered.
TEST(MainWindow, OnlyAnAnswerThatSaysSoRemovesAnything) {
  const std::string credentials = "/Users/alice/Library/Application Support/Korvo/VESK/ruz.db";
  struct Case {
    std::string actions;
    bool removed;
  };
  const std::string cleanAll = "choose 11\nclick Clean Korvo Id Credentials\n";
  // The credential store chosen in group 11 is the only row, selected as row 1.
  const std::string cleanSelected = "choose 11\nselect 1\nclick Cleanup selected\n";
  const Case cases[] = {
      {cleanAll, false},           {cleanAll + "no\n", false},           {cleanAll + "1\n", false},
      {cleanAll + "click No\n", false}, {cleanAll + "yes\n", true},       {cleanAll + "click 2\n", true},
      {cleanSelected, false},      {cleanSelected + "no\n", false},      {cleanSelected + "yes\n", false},
      {cleanSelected + "3\n", false}, {cleanSelected + "click Cleanup\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    // Builds its own image and a controller with no recording engine, so the clean-ups really act
    // on the image.
    testing_support::ImageBuilder image;
    image.addUser("alice", 501, 20).setConsoleUser("alice");
    image.folder("/Library/Application Support/Korvo");
    image.file(credentials, "x");
    image.owner(credentials, 501, 20);
    // The effective user is reset before and after each case so one case's user does not carry
    // into the next.
    macplat::resetEffectiveUser();
    // The removal list names the credential store under [UserLibrary], which here is alice's
    // Library.
    testing_support::MainBundleFixture bundle(
        image, testing_support::productRemovalListXml(
                   {{"Korvo Id Credentials", "RUZ_COMPLETE", {}, {"[UserLibrary]/Application Support/Korvo/VESK/ruz.db"}}}));
    testing_support::QuietStandardError quiet;
    macplat::Application::shared().reset();
    {
      KRVTInstallersController controller;
      controller.loadMainWindow();
      controller.mainWindow->makeKeyAndOrderFront();
      std::istringstream in(c.actions);
      std::ostringstream out;
      macplat::TerminalSession(in, out).run();
      // For Clean All, "1" and "click No" press No and "click 2" presses Yes; for the selected
      // entry, neither yes nor "3" removes anything, and only "click Cleanup" does.
      EXPECT_EQ(image.exists(credentials), !c.removed) << out.str();
    }
    macplat::Application::shared().reset();
    macplat::resetEffectiveUser();
  }
}

TEST(MainWindow, QuitLogsTheEndOnceAndTerminates) {
  WindowFixture f;
  f.open();
  ASSERT_TRUE(f.controller.quitButton->performClick());
  // Quitting records the end of the session before the application terminates.
  EXPECT_TRUE(f.controller.endSessionLogged());
  EXPECT_TRUE(macplat::Application::shared().isTerminated());
}

}  // namespace
