// The window model, the main-thread queue, notifications, worker threads and alerts.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/image/Journal.h"
#include "platform/mac/Alert.h"
#include "platform/mac/ui/Application.h"
#include "platform/mac/ui/Views.h"
#include "testing/ImageBuilder.h"

namespace {

using namespace macplat;

// Each test starts from a fresh Application singleton, and TearDown also clears the alert
// responder, so a responder set by one test never answers the alerts of the next.
class UiModel : public ::testing::Test {
 protected:
  void SetUp() override { Application::shared().reset(); }
  void TearDown() override {
    setAlertResponder(nullptr);
    Application::shared().reset();
  }
};

// The first added item becomes selected. With French at index 1, inserting Japanese at 0 moves the
// selection to index 2, still French. An insert index past the end (99) appends. Only choose runs
// the action. With four items (indices 0 to 3), choose(4) returns false without running it, so
// actions stays 1.
TEST_F(UiModel, PopUpKeepsSelectionInStepAndRunsActionOnlyForAPersonsChoice) {
  PopUpButton popUp;
  int actions = 0;
  popUp.setAction([&](PopUpButton&) { ++actions; });
  EXPECT_EQ(popUp.indexOfSelectedItem(), std::nullopt);
  EXPECT_EQ(popUp.titleOfSelectedItem(), "");
  popUp.addItem("English");
  popUp.addItem("French");
  EXPECT_EQ(popUp.indexOfSelectedItem(), 0u);
  popUp.selectItemAtIndex(1);
  popUp.insertItem("Japanese", 0);  // the selected item moves down with its title
  EXPECT_EQ(popUp.itemTitles(), (std::vector<std::string>{"Japanese", "English", "French"}));
  EXPECT_EQ(popUp.titleOfSelectedItem(), "French");
  popUp.insertItem("Last", 99);
  EXPECT_EQ(popUp.itemTitles().back(), "Last");
  EXPECT_EQ(actions, 0);

  EXPECT_TRUE(popUp.choose(1));
  EXPECT_EQ(popUp.titleOfSelectedItem(), "English");
  EXPECT_FALSE(popUp.choose(4));
  EXPECT_EQ(actions, 1);
  // Titles match exactly, so "Las" finds nothing. A failed lookup leaves the selection on Last
  // (index 3).
  EXPECT_TRUE(popUp.selectItemWithTitle("Last"));
  EXPECT_FALSE(popUp.selectItemWithTitle("Las"));
  EXPECT_EQ(popUp.indexOfSelectedItem(), 3u);
  // An index past the end clears the selection instead of keeping the old one.
  popUp.selectItemAtIndex(9);
  EXPECT_EQ(popUp.indexOfSelectedItem(), std::nullopt);
  popUp.removeAllItems();
  EXPECT_EQ(popUp.numberOfItems(), 0u);
}

// performClick reports whether the action ran: it returns false, and does not run the action,
// while the button is disabled or hidden.
TEST_F(UiModel, ButtonsClickOnlyWhenShownAndEnabled) {
  Button button("Clean All");
  int clicks = 0;
  button.setAction([&](Button&) { ++clicks; });
  EXPECT_TRUE(button.performClick());
  button.setEnabled(false);
  EXPECT_FALSE(button.performClick());
  button.setEnabled(true);
  button.setHidden(true);
  EXPECT_FALSE(button.performClick());
  EXPECT_EQ(clicks, 1);
}

// The expected reports are 2, nullopt, 1 and nullopt. The repeated select of row 2 reports
// nothing, and row 5 of three clears the selection. Shrinking to two rows keeps row 1 without a
// report, and empty content clears it.
TEST_F(UiModel, TableSelectionFollowsItsRowsAndReportsEveryChange) {
  auto table = std::make_shared<TableView>();
  table->setColumns({{"name", "Name"}, {"status", "Status"}});
  ArrayController rows;
  rows.bindTable(table);
  std::vector<std::optional<std::size_t>> changes;
  table->setSelectionDidChange([&](TableView& view) { changes.push_back(view.selectedRow()); });

  rows.setContent({{{"name", "Alpha"}, {"status", "Installed"}}, {{"name", "Beta"}}, {{"name", "Gamma"}}});
  EXPECT_EQ(table->numberOfRows(), 3u);
  EXPECT_EQ(table->value(0, "status"), "Installed");
  EXPECT_EQ(table->value(1, "status"), "");  // a missing value is empty text
  EXPECT_EQ(table->value(7, "name"), "");
  table->selectRow(2);
  table->selectRow(2);  // no change, no report
  table->selectRow(5);  // past the end clears
  table->selectRow(1);
  rows.setContent({{{"name", "Alpha"}}, {{"name", "Beta"}}});  // row 1 still exists
  EXPECT_EQ(table->selectedRow(), 1u);
  rows.setContent({});
  EXPECT_EQ(table->selectedRow(), std::nullopt);
  EXPECT_EQ(changes, (std::vector<std::optional<std::size_t>>{2u, std::nullopt, 1u, std::nullopt}));
}

// In the printed table, an empty column title falls back to the identifier "image". An image value
// prints as the last part of its path, a missing one prints as "-", and rows are numbered from 1.
TEST_F(UiModel, AnIconColumnPrintsTheImagesFileNameAndIsHeadedByItsIdentifier) {
  auto table = std::make_shared<TableView>();
  auto cell = std::make_shared<TextFieldCell>();
  table->setColumns({{"image", "", true, nullptr}, {"title", "Installation", false, cell}});
  ArrayController rows;
  rows.bindTable(table);
  rows.setContent({{{"image", "/Applications/A.app/Contents/Resources/Setup.icns"}, {"title", "A"}}, {{"title", "B"}}});
  EXPECT_EQ(table->columns()[1].dataCell, cell);
  std::ostringstream out;
  table->print(out);
  EXPECT_EQ(out.str(), "Table: image | Installation\n  1) Setup.icns | A\n  2) - | B\n");
}

TEST_F(UiModel, KeyWindowAndSheets) {
  auto main = std::make_shared<Window>("Main");
  auto other = std::make_shared<Window>("Other");
  auto sheet = std::make_shared<Window>("Details");
  Application& application = Application::shared();
  application.addWindow(main);
  application.addWindow(other);
  // Registered windows are not shown until made key, so nothing is in front yet.
  EXPECT_EQ(application.frontWindow(), nullptr);
  main->makeKeyAndOrderFront();
  EXPECT_TRUE(main->isKeyWindow());
  other->makeKeyAndOrderFront();
  EXPECT_FALSE(main->isKeyWindow());
  EXPECT_EQ(application.frontWindow(), other.get());
  // Ordering out the key window clears the key. frontWindow then falls back to the registered
  // window still on screen.
  other->orderOut();
  EXPECT_EQ(application.keyWindow(), nullptr);
  EXPECT_EQ(application.frontWindow(), main.get());

  EXPECT_TRUE(main->beginSheet(sheet));
  EXPECT_TRUE(sheet->isSheet());
  EXPECT_TRUE(sheet->isVisible());
  // A window holds one sheet at a time. Only endSheet together with orderOut frees it for another
  // beginSheet.
  EXPECT_FALSE(main->beginSheet(std::make_shared<Window>("Second")));
  main->endSheet(*sheet);
  sheet->orderOut();
  EXPECT_EQ(main->attachedSheet(), nullptr);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_TRUE(main->beginSheet(sheet));

  // The application keeps weak references, so dropping the last shared_ptr removes the window.
  // Only main remains, because the sheet was never registered.
  other.reset();  // a window that goes away stops being listed or key
  EXPECT_EQ(application.windows().size(), 1u);
}

// In the plain text, the title becomes its own line. Style and script contents are dropped and
// whitespace runs collapse to one space. Known entities are decoded while unknown ones stay as
// written. Paragraph ends and br start new lines, a tag left open at the end is dropped, and empty
// input gives empty text. The loaded data and its attributes come back unchanged.
TEST_F(UiModel, WebViewKeepsTheDocumentAndShowsItsText) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"<html><head><title>T</title><style>p{color:red}</style></head><body><p>One\n  two</p><p>Three</p></body></html>",
       "T\nOne two\nThree\n"},
      {"<p>a &amp; b &lt;c&gt; &quot;d&quot; &bogus;</p>", "a & b <c> \"d\" &bogus;\n"},
      {"before<script>alert('x')</script>after<br>next", "beforeafter\nnext\n"},
      {"<p>unclosed <b", "unclosed\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    WebView view;
    view.loadData(c.html, "text/html", "utf-8", std::nullopt);
    EXPECT_EQ(view.plainText(), c.text) << c.html;
    EXPECT_EQ(view.data(), c.html);
    EXPECT_EQ(view.mimeType(), "text/html");
    EXPECT_EQ(view.textEncodingName(), "utf-8");
    EXPECT_EQ(view.baseURL(), std::nullopt);
  }
}

// An item with no action counts as disabled. A validator that returns false also blocks perform.
// The action counts a run only when the represented object is "logs".
TEST_F(UiModel, MenuItemsAskTheirValidator) {
  Menu menu("File");
  int runs = 0;
  MenuItem& plain = menu.addItem("Nothing");
  MenuItem& item = menu.addItem("Open Log Folder");
  item.setAction([&](MenuItem& chosen) { runs += chosen.representedObject() == "logs"; });
  item.setRepresentedObject("logs");
  EXPECT_FALSE(plain.perform());  // no action: disabled
  bool allowed = false;
  item.setValidator([&](const MenuItem&) { return allowed; });
  EXPECT_FALSE(menu.itemWithTitle("Open Log Folder")->perform());
  allowed = true;
  EXPECT_TRUE(item.perform());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(menu.itemWithTitle("Open"), nullptr);

  // A separator is a line between items: never chosen, not counted among the numbers.
  menu.addSeparatorItem();
  MenuItem& last = menu.addItem("Last");
  last.setAction([&](MenuItem&) { ++runs; });
  // The separator sits at index 2 of items(). itemWithNumber skips separators, so number 3 is Last
  // and number 4 does not exist. In the printout, disabled items appear in parentheses and enabled
  // ones in brackets.
  const std::shared_ptr<MenuItem>& separator = menu.items()[2];
  EXPECT_TRUE(separator->isSeparatorItem());
  EXPECT_FALSE(separator->isEnabled());
  EXPECT_FALSE(separator->perform());
  EXPECT_EQ(menu.itemWithTitle(""), nullptr);
  EXPECT_EQ(menu.itemWithNumber(3), &last);
  EXPECT_EQ(menu.itemWithNumber(4), nullptr);
  std::ostringstream out;
  menu.print(out);
  EXPECT_EQ(out.str(), "Menu File:\n  1) (Nothing)\n  2) [Open Log Folder]\n  ----\n  3) [Last]\n");
}

// sender and otherSender are separate objects; only their addresses matter. The "mine" observer
// filters on &sender, so it sees only the second post. The worker's posts are delivered while the
// main thread runs queued work inside waitForAll. Each post returns only after delivery, which is
// why exactly one entry exists after the first.
TEST_F(UiModel, NotificationsFromAWorkerAreDeliveredOnTheMainThreadBeforePostReturns) {
  NotificationCenter& center = NotificationCenter::shared();
  const int sender = 0;
  const int otherSender = 0;
  std::vector<std::string> seen;
  bool onMainThread = true;
  const auto any = center.addObserver("LoadDone", nullptr, [&](const Notification& note) {
    onMainThread = onMainThread && MainQueue::isMainThread();
    seen.push_back("any:" + std::any_cast<std::string>(note.userInfo.at("value")));
  });
  const auto mine = center.addObserver("LoadDone", &sender, [&](const Notification&) { seen.push_back("mine"); });
  std::atomic<bool> postReturned{false};
  std::atomic<std::size_t> seenAfterFirstPost{0};
  WorkerThread::detach([&] {
    center.post("LoadDone", &otherSender, {{"value", std::string("a")}});
    seenAfterFirstPost = seen.size();  // the main thread is idle again once post returns
    center.post("LoadDone", &sender, {{"value", std::string("b")}});
    postReturned = true;
  });
  WorkerThread::waitForAll();
  EXPECT_TRUE(postReturned);
  EXPECT_EQ(seenAfterFirstPost, 1u);
  EXPECT_TRUE(onMainThread);
  EXPECT_EQ(seen, (std::vector<std::string>{"any:a", "any:b", "mine"}));

  center.removeObserver(any);
  // Here the observer for any sender has been removed, so only "mine" runs. "Other" has no
  // observers, which leaves four entries.
  center.post("LoadDone", &sender, {{"value", std::string("c")}});  // on the main thread: at once
  center.post("Other", &sender);
  EXPECT_EQ(seen.back(), "mine");
  EXPECT_EQ(seen.size(), 4u);
  center.removeObserver(mine);
}

// The first observer removes the second during delivery. The second matched when delivery began,
// but it is checked again before its call and is skipped. later is captured by reference, so the
// token assigned afterwards is the one removed.
TEST_F(UiModel, AnObserverRemovedDuringDeliveryIsNotCalled) {
  NotificationCenter& center = NotificationCenter::shared();
  int laterCalls = 0;
  NotificationCenter::Token later = 0;
  const auto first = center.addObserver("Ping", nullptr, [&](const Notification&) { center.removeObserver(later); });
  later = center.addObserver("Ping", nullptr, [&](const Notification&) { ++laterCalls; });
  center.post("Ping", nullptr);
  EXPECT_EQ(laterCalls, 0);
  center.removeObserver(first);
}

// The worker's runSync rethrows the main thread's exception on the worker. The two async items run
// in queue order, and processPending reports both.
TEST_F(UiModel, RunSyncRethrowsInTheWorkerAndAsyncRunsInOrder) {
  std::atomic<bool> caught{false};
  WorkerThread::detach([&] {
    try {
      MainQueue::shared().runSync([] { throw std::runtime_error("fails"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  WorkerThread::waitForAll();
  EXPECT_TRUE(caught);

  std::vector<int> order;
  MainQueue::shared().async([&] { order.push_back(1); });
  MainQueue::shared().async([&] { order.push_back(2); });
  EXPECT_EQ(MainQueue::shared().processPending(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// The lambda owns the only shared_ptr to the int. detach destroys the work before the thread
// counts as ended, so the int is already freed when waitForAll returns.
TEST_F(UiModel, WorkOwnedByAWorkerEndsWithIt) {
  auto owned = std::make_shared<int>(7);
  std::weak_ptr<int> watch = owned;
  WorkerThread::detach([owned = std::move(owned)] { EXPECT_EQ(*owned, 7); });
  WorkerThread::waitForAll();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(WorkerThread::running(), 0u);
}

// run calls finishLaunching, which posts on the main thread, so the observer runs at once and
// queues terminate. run's loop then runs terminate and returns. The explicit finishLaunching
// afterwards does nothing, so launches stays 1.
TEST_F(UiModel, ApplicationLaunchesOnceAndRunReturnsAfterTerminate) {
  Application& application = Application::shared();
  int launches = 0;
  const auto token = NotificationCenter::shared().addObserver(
      kApplicationDidFinishLaunchingNotification, &application, [&](const Notification&) {
        ++launches;
        // Work queued during launch runs in the loop, and may end it.
        MainQueue::shared().async([&] { application.terminate(); });
      });
  application.run();
  application.finishLaunching();
  EXPECT_EQ(launches, 1);
  EXPECT_TRUE(application.isTerminated());
  NotificationCenter::shared().removeObserver(token);
}

// The cancel button is index 1. Cases in order: no responder gives the first button. Answer 2
// gives first+2. Answer 9 is outside the three buttons, so it gives cancel (first+1). A responder
// answering nullopt also gives cancel, unlike having no responder at all.
TEST_F(UiModel, AlertsAreJournalledAndAnsweredByTheResponder) {
  testing_support::ImageBuilder image;
  Alert alert;
  alert.messageText = "Clean up?";
  alert.informativeText = "Skyvault";
  alert.addButtonWithTitle("Cleanup");
  alert.addButtonWithTitle("Cancel");
  alert.addButtonWithTitle("Try uninstall");
  EXPECT_EQ(alert.cancelButtonIndex(), 1u);

  struct Case {
    std::optional<std::size_t> answer;
    int expected;
  };
  const Case cases[] = {{std::nullopt, kAlertFirstButtonReturn},  // no responder: the default
                        {2, kAlertFirstButtonReturn + 2},
                        {9, kAlertFirstButtonReturn + 1},  // outside the buttons: cancel
                        {std::nullopt, kAlertFirstButtonReturn + 1}};
  bool first = true;
  for (const Case& c : cases) {
    // The first pass sets no responder, leaving the one the fixture cleared, to test the default
    // answer.
    if (!first) setAlertResponder([&](const Alert&) { return c.answer; });
    first = false;
    EXPECT_EQ(alert.runModal(), c.expected);
  }
  // Each runModal adds one journal entry, and its detail is the message and the informative text
  // joined by a newline.
  const auto entries = machine::readJournal();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].detail, "Clean up?\nSkyvault");

  // An alert with no buttons added offers a single OK, which is also its cancel button. A nullopt
  // answer therefore returns the first button.
  Alert plain;
  EXPECT_EQ(plain.buttonTitles(), std::vector<std::string>{"OK"});
  EXPECT_EQ(plain.cancelButtonIndex(), 0u);
  setAlertResponder([](const Alert&) { return std::nullopt; });
  EXPECT_EQ(plain.runModal(), kAlertFirstButtonReturn);
}

}  // namespace
