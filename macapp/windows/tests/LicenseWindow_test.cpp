// The licence-agreement window: the language list built from the bundle, the one-language
// layout, the texts, choosing a language, Accept and Quit in windowed and "createCleanup"
// runs, and the shipped agreements and string tables.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "macapp/cleanuplist/CreateCleanup.h"
#include "macapp/engine/family/tests/FamilyTestImage.h"
#include "macapp/windows/KRVTLicenseController.h"
#include "platform/image/MachineConfig.h"
#include "platform/mac/StringsTable.h"
#include "platform/mac/ui/Terminal.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/macapp/MacappFixtures.h"

namespace {

using testing_support::ImageBuilder;
using testing_support::MainBundleFixture;

// Resources folder of the application bundle in the image; each localisation is a folder
// <code>.lproj here.
const std::string kResources = "/Applications/Utilities/Korvo Skyvault Cleaner Tool.app/Contents/Resources";

// Writes a .strings body, one "key" = "value"; line per entry in the map's key order, keys and
// values written as given.
std::string stringsText(const std::map<std::string, std::string>& entries) {
  std::string text;
  for (const auto& [key, value] : entries) text += "\"" + key + "\" = \"" + value + "\";\n";
  return text;
}

// One localisation of the bundle: its agreement (none: no "License.html") and its tables.
void addLocalization(ImageBuilder& image, const std::string& localization, std::optional<std::string> license,
                     const std::map<std::string, std::string>& displayNames = {},
                     const std::map<std::string, std::string>& strings = {}) {
  // The folder is made even when no file follows, so a localisation can exist without an
  // agreement.
  const std::string folder = kResources + "/" + localization + ".lproj";
  image.folder(folder);
  if (license) image.file(folder + "/License.html", *license);
  if (!displayNames.empty()) image.file(folder + "/LocaleDisplayNames.strings", stringsText(displayNames));
  if (!strings.empty()) image.file(folder + "/Localizable.strings", stringsText(strings));
}

// Reads a shipped resource from the source tree's KRVT_RESOURCES folder; a file that cannot be
// opened yields an empty string.
std::string readSource(const std::string& relative) {
  std::ifstream in(std::string(KRVT_RESOURCES) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The controller with its window loaded and a main window, as the interface resource gives
// them, in a fresh application.
struct LoadedWindows {
  // The main window is set and registered before loadInterface, which also runs awakeFromNib, so
  // the controller has it from the start.
  LoadedWindows() {
    macplat::Application::shared().reset();
    controller.mainWindow = mainWindow;
    macplat::Application::shared().addWindow(mainWindow);
    controller.loadInterface();
  }
  // Resets again at the end so no window of this case reaches the next.
  ~LoadedWindows() { macplat::Application::shared().reset(); }

  // Titled as the application; the terminal test looks for this title in its transcript.
  std::shared_ptr<macplat::Window> mainWindow = std::make_shared<macplat::Window>("Korvo Skyvault Cleaner Tool");
  KRVTLicenseController controller;
};

class LicenseWindowTest : public ::testing::Test {
 protected:
  LicenseWindowTest() : bundle_(image_, std::nullopt) {}
  // Re-reads the machine configuration when the test ends, so a preference set by it is not kept.
  ~LicenseWindowTest() override { machine::reloadMachineConfig(); }

  // Sets the user's AppleLanguages list in the image and reloads the configuration, so the next
  // bundle lookup sees it.
  void preferLanguages(const std::string& languages) {
    image_.setConfig("environment", "AppleLanguages", languages);
    machine::reloadMachineConfig();
  }

  ImageBuilder image_;
  MainBundleFixture bundle_;
};

TEST_F(LicenseWindowTest, LanguageListPutsThePreferredFirstAndSkipsLanguagesWithoutAgreement) {
  struct Case {
    const char* name;
    std::string languages;  // the user's list; "" for none
    std::vector<std::string> titles;
    std::vector<std::string> pathLanguages;
  };
  // Titles come from the preferred localisation's table when it has one, else from the bundle's
  // first; an item missing from the table shows its code, and fr is listed nowhere because it has
  // no agreement.
  const Case cases[] = {
      {"preferred second in the bundle", "ja", {"Nihongo", "Eigo"}, {"ja", "en"}},
      {"english by default", "", {"English", "Japanese"}, {"en", "ja"}},
      // The user's language has no agreement: the bundle's order, named in that language.
      {"preferred without agreement", "fr", {"Anglais", "ja"}, {"en", "ja"}},
  };
  // Each case builds its own image and bundle, since languages and localisations differ from case
  // to case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder image;
    MainBundleFixture bundle(image, std::nullopt);
    // The preference is set before the windows load, because the pop-up is filled once in
    // awakeFromNib.
    image.setConfig("environment", "AppleLanguages", c.languages);
    machine::reloadMachineConfig();
    addLocalization(image, "en", "<p>english</p>", {{"en", "English"}, {"ja", "Japanese"}});
    addLocalization(image, "fr", std::nullopt, {{"en", "Anglais"}});
    addLocalization(image, "ja", "<p>japanese</p>", {{"en", "Eigo"}, {"ja", "Nihongo"}});
    LoadedWindows windows;
    EXPECT_EQ(windows.controller.languagesPopUp->itemTitles(), c.titles);
    // The first item, the preferred language when it has an agreement, is selected.
    EXPECT_EQ(windows.controller.languagesPopUp->indexOfSelectedItem(), 0u);
    std::vector<std::string> paths;
    for (const std::string& language : c.pathLanguages) paths.push_back(kResources + "/" + language + ".lproj/License.html");
    EXPECT_EQ(windows.controller.licensePaths(), paths);
    EXPECT_TRUE(windows.controller.licenseWindow->isCentered());
  }
}

TEST_F(LicenseWindowTest, AMissingDisplayNameShowsTheLocalisationAndMissingTextsShowTheirKeys) {
  addLocalization(image_, "de", "<p>deutsch</p>");
  addLocalization(image_, "en", "<p>english</p>", {{"en", "English"}});
  LoadedWindows windows;
  KRVTLicenseController& c = windows.controller;
  // English's table has no entry for de, so its item shows its code; with no Localizable table
  // each text shows its key.
  EXPECT_EQ(c.languagesPopUp->itemTitles(), (std::vector<std::string>{"English", "de"}));
  EXPECT_EQ(c.acceptButton->title(), "Accept");
  EXPECT_EQ(c.quitButton->title(), "Quit");
  EXPECT_EQ(c.licenseBox->title(), "License Agreement");
  EXPECT_EQ(c.licenseWindow->title(), "License Agreement");
  EXPECT_EQ(c.messageField->stringValue(), "License Agreement Message");
  EXPECT_EQ(c.languagesLabel->stringValue(), "Language of agreement");
}

TEST_F(LicenseWindowTest, OneLanguageHidesThePopUpAndGrowsTheBox) {
  // The Localizable table overrides two texts; the rest still show their keys.
  addLocalization(image_, "en", "<p>only</p>", {}, {{"Accept", "I agree"}, {"Language of agreement", "Language:"}});
  LoadedWindows windows;
  KRVTLicenseController& c = windows.controller;
  EXPECT_EQ(c.acceptButton->title(), "I agree");
  const macplat::Rect before = c.licenseBox->frame();
  // The box grows by the taller of label and pop-up, the row they occupied.
  const double taller = std::max(c.languagesLabel->frame().height, c.languagesPopUp->frame().height);
  // finishLaunching posts the launch notification that applicationFinishedLaunching handles.
  macplat::Application::shared().finishLaunching();

  EXPECT_TRUE(c.languagesLabel->isHidden());
  EXPECT_TRUE(c.languagesPopUp->isHidden());
  const macplat::Rect after = c.licenseBox->frame();
  // Only the height grows; origin and width are kept.
  EXPECT_EQ(after, (macplat::Rect{before.x, before.y, before.width, before.height + taller}));
  EXPECT_GT(c.licenseBox->displayRequests(), 0);
  // The agreement is loaded as UTF-8 HTML with no base URL.
  EXPECT_EQ(c.licenseWebView->data(), "<p>only</p>");
  EXPECT_EQ(c.licenseWebView->mimeType(), "text/html");
  EXPECT_EQ(c.licenseWebView->textEncodingName(), "utf-8");
  EXPECT_EQ(c.licenseWebView->baseURL(), std::nullopt);
  EXPECT_TRUE(c.licenseWindow->isKeyWindow());
  EXPECT_FALSE(windows.mainWindow->isVisible());
  EXPECT_TRUE(macplat::Application::shared().isActive());
}

TEST_F(LicenseWindowTest, ChoosingALanguageReplacesTheText) {
  addLocalization(image_, "en", "<p>english</p>");
  addLocalization(image_, "ja", "<p>japanese</p>");
  LoadedWindows windows;
  KRVTLicenseController& c = windows.controller;
  macplat::Application::shared().finishLaunching();
  EXPECT_FALSE(c.languagesPopUp->isHidden());
  EXPECT_EQ(c.licenseWebView->data(), "<p>english</p>");
  ASSERT_TRUE(c.languagesPopUp->choose(1));
  EXPECT_EQ(c.licenseWebView->data(), "<p>japanese</p>");

  // No item selected: nothing is loaded.
  const int loads = c.licenseWebView->loadCount();
  // Index 5 lies beyond the two paths, so languageSelected loads nothing, as the unchanged load
  // count shows.
  c.languagesPopUp->selectItemAtIndex(5);
  c.languageSelected();
  EXPECT_EQ(c.licenseWebView->loadCount(), loads);
  // An agreement that cannot be read any more shows empty.
  ASSERT_EQ(::unlink(image_.host(kResources + "/en.lproj/License.html").c_str()), 0);
  // The unreadable file still counts as one load, of empty data.
  ASSERT_TRUE(c.languagesPopUp->choose(0));
  EXPECT_EQ(c.licenseWebView->data(), "");
  EXPECT_EQ(c.licenseWebView->loadCount(), loads + 1);
}

TEST_F(LicenseWindowTest, WithoutAgreementTheMainWindowOpens) {
  // The localisation has a display name but no License.html, so there are no items and no paths,
  // and the main window becomes key without the application ending.
  addLocalization(image_, "en", std::nullopt, {{"en", "English"}});
  LoadedWindows windows;
  macplat::Application::shared().finishLaunching();
  EXPECT_TRUE(windows.controller.licensePaths().empty());
  EXPECT_EQ(windows.controller.languagesPopUp->numberOfItems(), 0u);
  EXPECT_FALSE(windows.controller.licenseWindow->isVisible());
  EXPECT_TRUE(windows.mainWindow->isKeyWindow());
  EXPECT_FALSE(macplat::Application::shared().isTerminated());
}

TEST_F(LicenseWindowTest, AcceptOpensTheMainWindowAndQuitEndsSilently) {
  addLocalization(image_, "en", "<p>english</p>");
  // Each pass has fresh windows; the bundle's single agreement is shared.
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accept" : "quit");
    LoadedWindows windows;
    macplat::Application::shared().finishLaunching();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool clicked = (accept ? windows.controller.acceptButton : windows.controller.quitButton)->performClick();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(clicked);
    EXPECT_EQ(log, "");
    // After Accept the licence window must be hidden; after Quit its visibility is not checked.
    EXPECT_FALSE(windows.controller.licenseWindow->isVisible() && accept);
    EXPECT_EQ(windows.mainWindow->isKeyWindow(), accept);
    // A windowed Quit ends the application with nothing on standard output or error.
    EXPECT_EQ(macplat::Application::shared().isTerminated(), !accept);
  }
}

TEST(ShippedLicense, EveryTextOfTheWindowsIsInBothLanguages) {
  // The English and Japanese tables of the source tree must have the same number of keys, each
  // English key also in Japanese.
  for (const char* table : {"Localizable", "LocaleDisplayNames"}) {
    SCOPED_TRACE(table);
    std::string error;
    const auto english = macplat::parseStringsTable(readSource(std::string("en.lproj/") + table + ".strings"), &error);
    const auto japanese = macplat::parseStringsTable(readSource(std::string("ja.lproj/") + table + ".strings"), &error);
    ASSERT_TRUE(english && japanese) << error;
    EXPECT_EQ(english->size(), japanese->size());
    for (const auto& [key, value] : *english) EXPECT_TRUE(japanese->count(key)) << key;
  }
  // Every text the licence window and the details sheet look up must be in the English table, so
  // none shows as its bare key.
  for (const char* key : {"Accept", "Quit", "License Agreement", "License Agreement Message", "Language of agreement",
                          "Loading...", "Installer name: %@", "Name: not applicable", "Installed", "Upgraded"}) {
    std::string error;
    EXPECT_TRUE(macplat::parseStringsTable(readSource("en.lproj/Localizable.strings"), &error)->count(key)) << key;
  }
}

TEST_F(LicenseWindowTest, APersonReadsTheShippedAgreementInTheTerminalAndAccepts) {
  for (const char* language : {"en", "ja"}) {
    for (const char* file : {"License.html", "LocaleDisplayNames.strings", "Localizable.strings"}) {
      const std::string relative = std::string(language) + ".lproj/" + file;
      // Copies the shipped agreement and both tables for en and ja into the image.
      image_.file(kResources + "/" + relative, readSource(relative));
    }
  }
  // Japanese is preferred, so its agreement is first and selected; "choose 2" switches to the
  // English text, which the transcript then shows, and the click accepts.
  preferLanguages("ja");
  LoadedWindows windows;
  std::istringstream in("choose 2\nclick 同意する\n");
  std::ostringstream out;
  macplat::TerminalSession(in, out).run();
  const std::string transcript = out.str();
  EXPECT_NE(transcript.find("=== 使用許諾契約 ===\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("Pop-up: *1) 日本語  2) 英語\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("1. 本ツールの機能\n"), std::string::npos);
  EXPECT_NE(transcript.find("1. What the tool does\n"), std::string::npos);
  EXPECT_NE(transcript.find("1) [同意する]\n2) [終了]\n"), std::string::npos);
  // Accepting showed the main window; the end of input then ended the session.
  EXPECT_NE(transcript.find("=== Korvo Skyvault Cleaner Tool ===\n"), std::string::npos);
  EXPECT_TRUE(windows.mainWindow->isVisible());
}

// ---- "createCleanup" runs ----

class LicenseCreateCleanupTest : public ::testing::Test {
 protected:
  // The folder the cleanup list is written to; the tests look for cleanup.xml in it.
  static constexpr const char* kFolder = "/Users/alice/Desktop";
  LicenseCreateCleanupTest() {
    CreateCleanup::setOnlyShowEULAandCreateCleanup(kFolder);
    CreateCleanup::setLogFilePath("/Users/alice/Library/Logs/Korvo Skyvault Cleaner Tool.log");
  }
  // The settings are class-wide: the windowed runs of the other tests must not see them.
  ~LicenseCreateCleanupTest() override { CreateCleanup::resetSettings(); }
  // Runs the launch and one click; stores standard output and the log.
  void launchAndClick(LoadedWindows& windows, const std::shared_ptr<macplat::Button>& button) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    macplat::Application::shared().finishLaunching();
    // A null button means no click, and when the launch already ended the run there is nothing to
    // click; either way the application must end with the main window hidden.
    const bool clicked = !button || macplat::Application::shared().isTerminated() || button->performClick();
    log_ = ::testing::internal::GetCapturedStderr();
    stdout_ = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(macplat::Application::shared().isTerminated());
    EXPECT_FALSE(windows.mainWindow->isVisible());
  }
  bool listWritten() { return family_.image().exists(std::string(kFolder) + "/cleanup.xml"); }

  family_testing::FamilyImage family_;
  std::string log_;
  std::string stdout_;
};

// Accept writes the list into the folder and prints its path as the only standard output.
TEST_F(LicenseCreateCleanupTest, AcceptWritesTheListAndEnds) {
  addLocalization(family_.image(), "en", "<p>english</p>");
  LoadedWindows windows;
  launchAndClick(windows, windows.controller.acceptButton);
  EXPECT_TRUE(listWritten());
  EXPECT_EQ(stdout_, std::string("Cleanup XML created at: ") + kFolder + "/cleanup.xml\n");
  EXPECT_FALSE(windows.controller.licenseWindow->isVisible());
}

// Quit writes no list; the log names the refusal and standard output holds only the error hint
// with the log's path.
TEST_F(LicenseCreateCleanupTest, QuitSaysThatNothingWasWritten) {
  addLocalization(family_.image(), "en", "<p>english</p>");
  LoadedWindows windows;
  launchAndClick(windows, windows.controller.quitButton);
  EXPECT_FALSE(listWritten());
  EXPECT_NE(log_.find("User has not accepted the EULA"), std::string::npos) << log_;
  EXPECT_EQ(stdout_, "ERROR. Refer log at: /Users/alice/Library/Logs/Korvo Skyvault Cleaner Tool.log\n");
}

// With no localisation at all the launch itself ends the run: an error in the log and the same
// hint on standard output.
TEST_F(LicenseCreateCleanupTest, WithoutAgreementTheRunEndsWithTheErrorHint) {
  LoadedWindows windows;
  launchAndClick(windows, nullptr);
  EXPECT_FALSE(listWritten());
  EXPECT_NE(log_.find("ERROR: No license agreement"), std::string::npos) << log_;
  EXPECT_EQ(stdout_, "ERROR. Refer log at: /Users/alice/Library/Logs/Korvo Skyvault Cleaner Tool.log\n");
}

}  // namespace
