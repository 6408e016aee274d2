// The installer details sheet: payload statuses read from vorn.db, the sheet filled from the
// loader's notification, results of installations no longer displayed dropped, a payload
// without a code, a missing vorn.db, and the offset title cell.
#include <gtest/gtest.h>

#include <sstream>

#include "installdb/vorni/VorniSession.h"
#include "macapp/windows/KRVTInstallerDetailsController.h"
#include "macapp/windows/KRVTInstallerDetailsLoader.h"
#include "macapp/windows/OffsetTextFieldCell.h"
#include "platform/mac/ui/Terminal.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"

namespace {

using Rows = std::vector<macplat::ArrayController::Row>;
using testing_support::ImageBuilder;
using testing_support::InstallerPayload;

// Folder holding the fixture's three installations; a payload's proxy lies under
// <installation>/payloads/<folder>/<folder>.proxy.xml, as the paths built in the status test show.
const std::string kInstallers = "/Library/Application Support/Korvo/Installers";

// Installation X: A installed, B installed and upgraded since, C held only by the collection
// of installation Y, E installed but without a product name. Installation Z has a payload D
// without a code beside A.
class DetailsSheetTest : public ::testing::Test {
 protected:
  // The bundle fixture is built on image_ before the body writes into it, and the shared
  // application is reset first so each test starts from a fresh one.
  DetailsSheetTest() : bundle_(image_, std::nullopt) {
    macplat::Application::shared().reset();
    testing_support::addApplicationSupport(image_);
    // Each payload entry is folder, code and product name: E's name is std::nullopt, and in Z the
    // entry D has std::nullopt as its code.
    testing_support::writeOldestInstaller(image_, kInstallers + "/X",
                                          {{"A", "PA", "Alpha"}, {"B", "PB", "Beta"}, {"C", "PC", "Gamma"},
                                           {"E", "PE", std::nullopt}},
                                          std::nullopt);
    testing_support::writeOldestInstaller(image_, kInstallers + "/Y", {{"C", "PC", "Gamma"}}, std::nullopt);
    testing_support::writeOldestInstaller(image_, kInstallers + "/Z",
                                          {{"A", "PA", "Alpha"}, {"D", std::nullopt, "Delta"}}, std::nullopt);
    x_ = installer("X", "Suite X");
    y_ = installer("Y", "Suite Y");
    z_ = installer("Z", "Suite Z");
    // The collection IDs come from each installation's payloads and are dereferenced unchecked, so
    // X and Y must each yield one; Z's is never taken.
    xCollection_ = *KRVTInstaller::collectionIDForPayloads(x_->payloads());
    yCollection_ = *KRVTInstaller::collectionIDForPayloads(y_->payloads());
    // Creates the outlets (table controller, indicator, labels, sheet) that the helpers and every
    // test read.
    controller_.loadInterface();
  }
  ~DetailsSheetTest() override {
    // Waits for every background load before the members go, so that no worker still runs against
    // the controller or the image.
    macplat::WorkerThread::waitForAll();
    macplat::Application::shared().reset();
  }

  static std::shared_ptr<KRVTInstaller> installer(const std::string& folder, const std::string& name) {
    return KRVTInstaller::installerWithPathAndName(kInstallers + "/" + folder + "/Setup.app", name,
                                                   KRVTInstaller::Kind::Collection);
  }

  // Writes vorn.db with the five codes, X's collection recorded with PA and Y's with PC, A, B and
  // E as members of X, C of Y, and PB upgraded to PB2.
  void writeVorn() {
    testing_support::VornFixture vorn;
    for (const char* payload : {"PA", "PB", "PB2", "PC", "PE"}) vorn.payload(payload);
    vorn.collection(xCollection_, "PA");
    vorn.collection(yCollection_, "PC");
    vorn.membership(xCollection_, "PA", 2);
    vorn.membership(xCollection_, "PB", 2);
    vorn.membership(xCollection_, "PE", 2);
    vorn.membership(yCollection_, "PC", 2);
    vorn.upgrade("PB", "PB2");
  }

  // Each row maps a column key ("name", "status") to its displayed text.
  Rows rows() const { return controller_.payloadsTableArrayController->content(); }
  // Counts as loading only when the indicator is shown and animating and the loading text is
  // shown; any one of them off reads as not loading.
  bool loading() const {
    return !controller_.progressIndicator->isHidden() && controller_.progressIndicator->isAnimating() &&
           !controller_.loadingString->isHidden();
  }

  // Member order matters: image_ precedes bundle_, which is built on it, and controller_ is
  // destroyed first.
  ImageBuilder image_;
  testing_support::MainBundleFixture bundle_;
  std::shared_ptr<KRVTInstaller> x_, y_, z_;
  std::string xCollection_, yCollection_;
  KRVTInstallerDetailsController controller_;
};

TEST_F(DetailsSheetTest, StatusesOfEachPayload) {
  writeVorn();
  VorniSession* session = nullptr;
  // Opens the existing vorn.db without creating one; 0 means success here and for the close below.
  ASSERT_EQ(vornOpenSessionNoCreate(&session), 0);
  // F stands for the payload that replaced B: the collection holds B, so F counts as installed.
  image_.file(kInstallers + "/F.proxy.xml", testing_support::payloadProxyXml({{"KorvoCode", "PB2"}}));
  // X's four payloads plus F give the five statuses checked below.
  std::vector<KRVTPayloadProxy> proxies = x_->payloads();
  proxies.emplace_back(kInstallers + "/F.proxy.xml");
  // The same proxies asked three ways: with X's collection, with no collection code, and with no
  // session at all.
  const KRVTPayloadStatuses statuses = KRVTInstallerDetailsLoader::statusesForPayloads(proxies, xCollection_, session);
  const KRVTPayloadStatuses withoutCode = KRVTInstallerDetailsLoader::statusesForPayloads(proxies, std::nullopt, session);
  const KRVTPayloadStatuses noDatabase = KRVTInstallerDetailsLoader::statusesForPayloads(proxies, xCollection_, nullptr);
  ASSERT_EQ(vornCloseSession(session), 0);

  struct Case {
    const char* folder;
    std::optional<bool> installed;
    std::optional<bool> upgraded;
  };
  // B is also upgraded since vorn.db records PB replaced by PB2; C is only in Y's collection, so
  // not installed under X; E counts although it has no name.
  const Case cases[] = {
      {"A", true, false}, {"B", true, true}, {"C", false, false}, {"E", true, false}, {"F", true, false}};
  // Statuses are keyed by proxy path, one per proxy.
  ASSERT_EQ(statuses.size(), 5u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // F's proxy lies outside X's payload folders; the others follow the fixture's layout.
    const std::string path = std::string(c.folder) == "F"
                                 ? kInstallers + "/F.proxy.xml"
                                 : kInstallers + "/X/payloads/" + c.folder + "/" + c.folder + ".proxy.xml";
    ASSERT_TRUE(statuses.count(path));
    EXPECT_EQ(statuses.at(path).installed, c.installed);
    EXPECT_EQ(statuses.at(path).upgraded, c.upgraded);
    // Without a collection nothing was asked and nothing is installed; without vorn.db every
    // record stays empty.
    EXPECT_EQ(withoutCode.at(path).installed, false);
    // Without a database the answer is unknown (std::nullopt) rather than false.
    EXPECT_EQ(noDatabase.at(path).installed, std::nullopt);
  }
}

TEST_F(DetailsSheetTest, TheSheetShowsInstalledPayloadsOnceLoaded) {
  writeVorn();
  // Name and image are set at once and one background loader starts; rows arrive only once the
  // worker has posted.
  controller_.setDisplayedInstaller(x_);
  EXPECT_TRUE(loading());
  EXPECT_EQ(controller_.loadingString->stringValue(), "Loading...");
  EXPECT_EQ(controller_.installerName->stringValue(), "Installer name: Suite X");
  EXPECT_EQ(controller_.installerImage->image(), x_->image());
  EXPECT_TRUE(controller_.installerImage->image().has_value());
  EXPECT_EQ(controller_.loaders().size(), 1u);

  // Rows list only installed payloads with a name: C is not installed under X and E has no name,
  // which leaves Alpha and Beta; the finished loader is removed.
  macplat::WorkerThread::waitForAll();
  EXPECT_EQ(rows(), (Rows{{{"name", "Alpha"}, {"status", "Installed"}}, {{"name", "Beta"}, {"status", "Upgraded"}}}));
  EXPECT_EQ(controller_.payloadsTable->numberOfRows(), 2u);
  EXPECT_FALSE(loading());
  EXPECT_FALSE(controller_.progressIndicator->isAnimating());
  EXPECT_TRUE(controller_.loaders().empty());
}

TEST_F(DetailsSheetTest, APayloadWithoutCodeOrAMissingDatabaseGivesNoRows) {
  writeVorn();
  // Z holds A and the code-less D; the sheet shows no rows for Z although A is installed under X.
  controller_.setDisplayedInstaller(z_);
  macplat::WorkerThread::waitForAll();
  EXPECT_EQ(rows(), Rows{});
  EXPECT_FALSE(loading());
  EXPECT_TRUE(controller_.loaders().empty());

  // Removing vorn.db makes X's load run without a database: no rows, and the load still ends and
  // clears its loader.
  ASSERT_EQ(::unlink(image_.host(testing_support::kVornDatabase).c_str()), 0);
  controller_.setDisplayedInstaller(x_);
  macplat::WorkerThread::waitForAll();
  EXPECT_EQ(rows(), Rows{});
  EXPECT_FALSE(loading());
  EXPECT_TRUE(controller_.loaders().empty());
  EXPECT_FALSE(image_.exists(testing_support::kVornDatabase));  // a read never creates it
}

TEST_F(DetailsSheetTest, AResultForAnInstallationNoLongerShownIsDropped) {
  writeVorn();
  // The main thread runs nothing queued until waitForAll, so both loads finish while Y is shown.
  controller_.setDisplayedInstaller(x_);
  // Loaders are kept per installation; the copy lets the test check that reselecting X reuses the
  // pending one.
  const auto xLoader = controller_.loaders().at(x_);
  controller_.setDisplayedInstaller(y_);
  controller_.setDisplayedInstaller(x_);  // X's load is still under way: no second loader
  EXPECT_EQ(controller_.loaders().at(x_), xLoader);
  controller_.setDisplayedInstaller(y_);
  // One pending loader per installation, X and Y.
  EXPECT_EQ(controller_.loaders().size(), 2u);
  // X's result arrives while Y is displayed and is dropped: only Y's row shows, and both loaders
  // are removed.
  macplat::WorkerThread::waitForAll();
  EXPECT_EQ(rows(), (Rows{{{"name", "Gamma"}, {"status", "Installed"}}}));
  EXPECT_EQ(controller_.installerName->stringValue(), "Installer name: Suite Y");
  EXPECT_TRUE(controller_.loaders().empty());

  // Selecting X again starts a new load, which fills the sheet.
  controller_.setDisplayedInstaller(x_);
  EXPECT_EQ(controller_.loaders().size(), 1u);
  macplat::WorkerThread::waitForAll();
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(DetailsSheetTest, NothingSelectedShowsNoInstallation) {
  writeVorn();
  controller_.setDisplayedInstaller(x_);
  // Clearing the selection at once resets the name to the not-applicable text, drops image and
  // rows, and stops and hides the indicator; X's result, posted later, is dropped as well.
  controller_.setDisplayedInstaller(nullptr);
  EXPECT_EQ(controller_.displayedInstaller(), nullptr);
  EXPECT_EQ(controller_.installerName->stringValue(), "Name: not applicable");
  EXPECT_EQ(controller_.installerImage->image(), std::nullopt);
  EXPECT_EQ(rows(), Rows{});
  EXPECT_FALSE(controller_.progressIndicator->isAnimating());
  EXPECT_TRUE(controller_.progressIndicator->isHidden());
  EXPECT_TRUE(controller_.loadingString->isHidden());
  macplat::WorkerThread::waitForAll();
  EXPECT_EQ(rows(), Rows{});
  EXPECT_TRUE(controller_.loaders().empty());
}

TEST_F(DetailsSheetTest, TheSheetOpensOnTheWindowAndCloses) {
  auto window = std::make_shared<macplat::Window>("Main");
  macplat::Application::shared().addWindow(window);
  window->makeKeyAndOrderFront();
  // With nullptr as first argument the sheet attaches to the given window; Close detaches and
  // hides it.
  controller_.showDetailsForInstaller(nullptr, window);
  EXPECT_EQ(window->attachedSheet(), controller_.detailsSheet);
  EXPECT_TRUE(controller_.detailsSheet->isVisible());
  ASSERT_TRUE(controller_.detailsSheet->buttonWithTitle("Close"));
  ASSERT_TRUE(controller_.detailsSheet->buttonWithTitle("Close")->performClick());
  EXPECT_EQ(window->attachedSheet(), nullptr);
  EXPECT_FALSE(controller_.detailsSheet->isVisible());
}

// The loader is held only weakly here, so its expiry shows that nothing outlives the thread's
// post.
TEST_F(DetailsSheetTest, ALoaderLivesUntilItsThreadHasPosted) {
  writeVorn();
  std::vector<std::size_t> payloadCounts;
  // Observes X's completions only and records how many payloads each one carries in its userInfo.
  const auto token = macplat::NotificationCenter::shared().addObserver(
      KRVTInstallerDetailsLoader::loadCompleteNotificationName(), x_.get(), [&](const macplat::Notification& note) {
        const auto& payloads = std::any_cast<const std::shared_ptr<const std::vector<KRVTPayloadProxy>>&>(
            note.userInfo.at(KRVTInstallerDetailsLoader::loadCompleteNotificationPayloadsKey()));
        payloadCounts.push_back(payloads->size());
      });
  std::weak_ptr<KRVTInstallerDetailsLoader> watched = KRVTInstallerDetailsLoader::initWithInstaller(x_);
  KRVTInstallerDetailsLoader::loadDetailsForInstaller(x_);
  // Two completions of four payloads each: both the loader from initWithInstaller and the one from
  // loadDetailsForInstaller posted.
  macplat::WorkerThread::waitForAll();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(payloadCounts, (std::vector<std::size_t>{4, 4}));
  // No installation, no loader.
  EXPECT_EQ(KRVTInstallerDetailsLoader::initWithInstaller(nullptr), nullptr);
  macplat::NotificationCenter::shared().removeObserver(token);
  // A notification without an installation is ignored.
  controller_.detailsLoaded({});
}

// A terminal session reads commands from a stream and writes a transcript of the windows and
// sheets.
TEST_F(DetailsSheetTest, APersonSeesTheLoadedDetailsInTheTerminal) {
  writeVorn();
  // A main window listing X and Y, whose selection drives the sheet as the main window does.
  auto window = std::make_shared<macplat::Window>("Main");
  auto table = std::make_shared<macplat::TableView>();
  auto details = std::make_shared<macplat::Button>("Details");
  const std::vector<std::shared_ptr<KRVTInstaller>> listed{x_, y_};
  table->setColumns({{"name", "Name"}});
  // The data source gives the row count and a cell's text by row and column key.
  table->setDataSource({[&] { return listed.size(); },
                        [&](std::size_t row, const std::string&) { return listed[row]->name(); }});
  table->setSelectionDidChange([&](macplat::TableView& view) {
    // selectedRow is optional; no row selected clears the sheet.
    controller_.setDisplayedInstaller(view.selectedRow() ? listed[*view.selectedRow()] : nullptr);
  });
  details->setAction([&](macplat::Button&) { controller_.showDetailsForInstaller(nullptr, window); });
  window->addViews({table, details});
  macplat::Application::shared().addWindow(window);
  window->makeKeyAndOrderFront();

  // The terminal counts rows from 1, so "select 1" picks X and "select 2" picks Y; the input ends
  // with Y's sheet open.
  std::istringstream in("select 1\nclick Details\nclick Close\nselect 2\nclick Details\n");
  std::ostringstream out;
  macplat::TerminalSession(in, out).run();
  const std::string transcript = out.str();
  EXPECT_NE(transcript.find("--- sheet ---\n=== "), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("Installer name: Suite X\n"
                            "Table: Name | Status\n"
                            "  1) Alpha | Installed\n"
                            "  2) Beta | Upgraded\n"
                            "1) [Close]\n"),
            std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("Installer name: Suite Y\nTable: Name | Status\n  1) Gamma | Installed\n"),
            std::string::npos);
  // The loading text never appears, so each sheet is printed with its loaded rows.
  EXPECT_EQ(transcript.find("Loading..."), std::string::npos);
}

TEST(OffsetTextFieldCell, MovesTheTextDownInsideItsFrame) {
  struct Case {
    float offset;
    macplat::Rect frame;
    macplat::Rect expected;
  };
  // Rect is x, y, width, height; offset 14 on y 20 and height 40 gives y 34 and height 26, offset
  // 0 leaves the frame, and a height below the offset is not clamped: 1 - 2.5 = -1.5.
  const Case cases[] = {{14.0f, {0, 20, 200, 40}, {0, 34, 200, 26}},
                        {0.0f, {5, 5, 10, 10}, {5, 5, 10, 10}},
                        {2.5f, {1, -4, 3, 1}, {1, -1.5, 3, -1.5}}};
  for (const Case& c : cases) EXPECT_EQ(OffsetTextFieldCell::adjustedFrame(c.frame, c.offset), c.expected);

  OffsetTextFieldCell cell;
  EXPECT_EQ(cell.offset(), 0.0f);
  cell.setOffset(14.0f);
  // A null view is passed; the base cell records each interior frame it draws.
  cell.drawInteriorWithFrame({0, 20, 200, 40}, nullptr);
  EXPECT_EQ(cell.drawnInteriorFrames(), (std::vector<macplat::Rect>{{0, 34, 200, 26}}));
  EXPECT_EQ(OffsetTextFieldCell(3.0f).offset(), 3.0f);
}

}  // namespace
