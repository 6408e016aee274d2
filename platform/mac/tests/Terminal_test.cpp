// The terminal front end: what it prints and what typed actions do to a window.
#include "platform/mac/ui/Terminal.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/mac/Alert.h"
#include "testing/ImageBuilder.h"

namespace {

using namespace macplat;

// A window like the application's main window: a pop-up of groups, a table, two buttons, a
// menu item, and a sheet.
class TerminalSessionTest : public ::testing::Test {
 protected:
  // Resets the shared application first so no window or menu item of an earlier test remains.
  // Views are numbered in the printout in the order addViews gets them, so Clean All, Cleanup
  // selected and Details are buttons 1 to 3.
  void SetUp() override {
    Application::shared().reset();
    window = std::make_shared<Window>("Cleaner");
    popUp = std::make_shared<PopUpButton>();
    table = std::make_shared<TableView>();
    clean = std::make_shared<Button>("Clean All");
    cleanSelected = std::make_shared<Button>("Cleanup selected");
    details = std::make_shared<Button>("Details");
    sheet = std::make_shared<Window>("Details sheet");
    auto close = std::make_shared<Button>("Close");
    sheet->addView(close);
    // Ending the sheet detaches it, so after Close the actions reach the window again and
    // attachedSheet is empty, as one test checks.
    close->setAction([this](Button&) {
      window->endSheet(*sheet);
      sheet->orderOut();
    });
    for (const char* group : {"All", "LS6 Only", "LS3"}) popUp->addItem(group);
    popUp->setAction([this](PopUpButton& p) { log << "chose " << p.titleOfSelectedItem() << ";"; });
    table->setColumns({{"name", "Name"}});
    // Rows print numbered from 1 while selectedRow is zero-based: "select 2" logs "selected 1".
    rows.bindTable(table);
    rows.setContent({{{"name", "Alpha 1.0"}}, {{"name", "Beta 2.0"}}});
    table->setSelectionDidChange([this](TableView& t) {
      log << "selected " << (t.selectedRow() ? std::to_string(*t.selectedRow()) : "none") << ";";
    });
    clean->setAction([this](Button&) {
      Alert alert;
      alert.messageText = "Clean all?";
      alert.addButtonWithTitle("Cleanup");
      alert.addButtonWithTitle("Cancel");
      // runModal returns kAlertFirstButtonReturn plus the button's index, so the log holds 0 for
      // Cleanup and 1 for Cancel.
      log << "answer " << alert.runModal() - kAlertFirstButtonReturn << ";";
    });
    // A disabled button prints in parentheses instead of brackets, and a click on it is refused
    // with a message.
    cleanSelected->setEnabled(false);
    // beginSheet must succeed, so after Details the sheet, not the window, takes the actions.
    details->setAction([this](Button&) { EXPECT_TRUE(window->beginSheet(sheet)); });
    window->addViews({popUp, table, clean, cleanSelected, details});
    Application::shared().mainMenu().addItem("Open Logs").setAction([this](MenuItem&) { log << "logs;"; });
    Application::shared().addWindow(window);
    window->makeKeyAndOrderFront();
  }
  void TearDown() override { Application::shared().reset(); }

  // Runs a session over `script` and returns its transcript.
  std::string session(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out;
    // The session reads actions from in until quit or the end of input and writes everything it
    // prints to out.
    TerminalSession(in, out, true).run();
    return out.str();
  }

  std::shared_ptr<Window> window, sheet;
  std::shared_ptr<PopUpButton> popUp;
  std::shared_ptr<TableView> table;
  std::shared_ptr<Button> clean, cleanSelected, details;
  ArrayController rows;
  std::ostringstream log;
};

TEST_F(TerminalSessionTest, PrintsTheWindowAndCarriesOutActions) {
  // choose 2 picks LS6 Only, select 2 picks the second row, yes presses Cleanup in the alert that
  // Clean All opens, select none clears the selection, and quit ends the session.
  const std::string transcript = session("choose 2\nselect 2\nclick Clean All\nyes\nmenu Open Logs\nselect none\nquit\n");
  EXPECT_EQ(log.str(), "chose LS6 Only;selected 1;answer 0;logs;selected none;");
  EXPECT_TRUE(Application::shared().isTerminated());
  EXPECT_NE(transcript.find("=== Cleaner ===\n"
                            "Pop-up: *1) All  2) LS6 Only  3) LS3\n"
                            "Table: Name\n"
                            "  1) Alpha 1.0\n"
                            "  2) Beta 2.0\n"
                            "1) [Clean All]\n"
                            "2) (Cleanup selected)\n"
                            "3) [Details]\n"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("> 2) Beta 2.0\n"), std::string::npos);
  EXPECT_NE(transcript.find("!!! Clean all?\n1) [Cleanup]  2) [Cancel]\n"), std::string::npos);
  EXPECT_EQ(transcript.find("(end of input)"), std::string::npos);
}

TEST_F(TerminalSessionTest, WrongActionsAreExplainedAndChangeNothing) {
  // Each wrong action is explained and the session goes on; only choose LS3 and the Cancel click
  // in the alert change anything, and the script's end without quit still terminates the
  // application.
  const std::string transcript = session(
      "choose 9\nchoose LS3\nselect 3\nselect x\nclick Cleanup selected\nclick Nothing\nmenu Nothing\nyes\n"
      "dance\nclick Clean All\nmaybe\nclick Cancel\n");
  EXPECT_EQ(log.str(), "chose LS3;answer 1;");
  for (const char* message : {"No item \"9\" in the pop-up.", "No row \"3\" in the table.", "No row \"x\" in the table.",
                              "The button \"Cleanup selected\" is disabled.", "No button \"Nothing\".", "No menu item \"Nothing\".",
                              "No alert is open.", "Unknown action \"dance\".",
                              "Answer with yes, no, a button's number or click <button>."})
    EXPECT_NE(transcript.find(message), std::string::npos) << message;
  EXPECT_TRUE(Application::shared().isTerminated());
}

TEST_F(TerminalSessionTest, ASheetTakesTheActionsWhileAttached) {
  // While the sheet is attached, the first click Clean All does nothing; after Close it opens the
  // alert, and the bare 2 picks its second button, Cancel.
  const std::string transcript = session("click Details\nclick Clean All\nclick Close\nclick Clean All\n2\n");
  EXPECT_EQ(log.str(), "answer 1;");
  EXPECT_NE(transcript.find("--- sheet ---\n=== Details sheet ===\n1) [Close]\n"), std::string::npos);
}

TEST_F(TerminalSessionTest, ClickTakesAButtonsNumberInTheWindowTheSheetAndTheAlert) {
  // A number names a button of whatever takes the actions. click 1 opens the alert, whose 2 is
  // Cancel; then 2 is the disabled button, 9 is missing and 3 opens the sheet, whose 1 is Close.
  // click 1 again opens the alert, and the answer 1 presses Cleanup.
  const std::string transcript = session("click 1\nclick 2\nclick 2\nclick 9\nclick 3\nclick 1\nclick 1\n1\n");
  EXPECT_EQ(log.str(), "answer 1;answer 0;");
  EXPECT_NE(transcript.find("The button \"Cleanup selected\" is disabled."), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("No button \"9\"."), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("--- sheet ---"), std::string::npos) << transcript;
  EXPECT_FALSE(window->attachedSheet());
}

TEST_F(TerminalSessionTest, YesAndNoPressOnlyAButtonThatMeansThem) {
  // Here yes is refused with an explanation, and no presses Cancel, which comes first, giving
  // answer 0.
  clean->setAction([this](Button&) {
    Alert alert;
    alert.messageText = "Clean up?";
    for (const char* title : {"Cancel", "Cleanup", "Try uninstall"}) alert.addButtonWithTitle(title);
    log << "answer " << alert.runModal() - kAlertFirstButtonReturn << ";";
  });
  const std::string transcript = session("click Clean All\nyes\nno\n");
  EXPECT_EQ(log.str(), "answer 0;");
  EXPECT_NE(transcript.find("No button of this alert means \"yes\": answer with a button's number."), std::string::npos)
      << transcript;
}

TEST_F(TerminalSessionTest, HelpListsTheActionsAndMenuListsTheMenu) {
  Menu& menu = Application::shared().mainMenu();
  menu.addSeparatorItem();
  menu.addItem("Update Setup");  // no action: disabled
  // The separator takes no number, so the two items are 1 and 2 and menu 3 is missing; menu 2 is
  // refused as disabled, and menu 1 runs Open Logs.
  const std::string transcript = session("help\nmenu\nmenu 2\nmenu 1\nmenu 3\n");
  EXPECT_EQ(log.str(), "logs;");
  const std::string listing = "Menu:\n  1) [Open Logs]\n  ----\n  2) (Update Setup)\n";
  for (const char* part : {"Actions:\n  choose <n>|<title>", "  click <n>|<title>",
                                  "  menu <n>|<title>", "  help ", "  quit ", "The menu item \"Update Setup\" is disabled.",
                                  "No menu item \"3\"."})
    EXPECT_NE(transcript.find(part), std::string::npos) << part << "\n" << transcript;
  // Once after the actions of help, once for menu alone.
  const std::size_t first = transcript.find(listing);
  ASSERT_NE(first, std::string::npos) << transcript;
  // Searching again from just past the first listing finds the second one.
  EXPECT_NE(transcript.find(listing, first + 1), std::string::npos) << transcript;
  EXPECT_LT(transcript.find("Actions:"), first);
}

TEST_F(TerminalSessionTest, ADocumentIsPrintedWhenItOpensOrChangesAndOnShow) {
  auto document = std::make_shared<WebView>();
  document->loadData("<p>first agreement</p><p>second line</p>", "text/html", "utf-8", std::nullopt);
  auto reload = std::make_shared<Button>("Reload");
  reload->setAction([&](Button&) { document->loadData("<p>new agreement</p>", "text/html", "utf-8", std::nullopt); });
  window->addViews({document, reload});
  // Traced: the window's first printout holds the document, and later printouts show the note
  // instead. That note gives 2 lines after select 1, select none and select 2, and 1 line after
  // the final select 1. show prints the text again, and Reload prints the new text once.
  const std::string transcript = session("select 1\nselect none\nshow\nselect 2\nclick Reload\nselect 1\n");
  const auto count = [&](const std::string& part) {
    std::size_t found = 0;
    // Advancing one character past each match counts overlapping occurrences too.
    for (std::size_t at = transcript.find(part); at != std::string::npos; at = transcript.find(part, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count("first agreement\nsecond line\n"), 2u) << transcript;  // when the window opens, and on show
  EXPECT_EQ(count("new agreement\n"), 1u) << transcript;                  // loaded anew
  EXPECT_EQ(count("(the document shown above, 2 lines; \"show\" prints it again)\n"), 3u) << transcript;
  EXPECT_EQ(count("(the document shown above, 1 line; \"show\" prints it again)\n"), 1u) << transcript;
}

TEST_F(TerminalSessionTest, EndOfInputEndsTheSessionAndCancelsAnOpenAlert) {
  // Empty input, then an alert left open with and without a final newline; the open alert is
  // answered with Cancel, logging answer 1.
  const std::string cases[] = {"", "click Clean All\n", "click Clean All"};
  for (const std::string& script : cases) {
    log.str("");
    // Each round starts from a fresh application holding the window, since the previous session
    // terminated it.
    Application::shared().reset();
    Application::shared().addWindow(window);
    window->makeKeyAndOrderFront();
    const std::string transcript = session(script);
    EXPECT_TRUE(Application::shared().isTerminated());
    EXPECT_NE(transcript.find("(end of input)"), std::string::npos);
    EXPECT_EQ(log.str(), script.empty() ? "" : "answer 1;") << script;
  }
}

TEST_F(TerminalSessionTest, TheResponderBeforeTheSessionComesBack) {
  // A responder set before the session must be back in place after it, so the alert below is
  // answered with index 1.
  setAlertResponder([](const Alert&) { return std::optional<std::size_t>(1); });
  session("quit\n");
  Alert alert;
  alert.addButtonWithTitle("A");
  alert.addButtonWithTitle("B");
  EXPECT_EQ(alert.runModal(), kAlertFirstButtonReturn + 1);
  setAlertResponder(nullptr);
}

TEST_F(TerminalSessionTest, ScriptFilesAreReadAndAMissingOneRunsNothing) {
  testing_support::ImageBuilder image;
  image.file("/script.txt", "choose 3\n");
  // host gives the host path of the image file, which runTerminalScript reads as a script against
  // the fixture's window; choose 3 selects LS3.
  const std::string path = image.host("/script.txt");
  std::ostringstream out;
  EXPECT_TRUE(runTerminalScript(path, out));
  EXPECT_EQ(log.str(), "chose LS3;");
  // A missing script returns false and runs nothing, so the log keeps only the first run's entry.
  EXPECT_FALSE(runTerminalScript(path + ".missing", out));
}

}  // namespace
