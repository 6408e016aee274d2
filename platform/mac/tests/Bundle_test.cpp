/*
 * Tests Bundle against images built by ImageBuilder. BundleTest lays out one application with an
 * Info.plist, an empty executable, unlocalized and en/ja resources, and string tables; each test
 * opens it with Bundle::at. The tests cover Info values and derived paths, refusal of unreadable
 * Info.plists, and resource lookup that prefers the chosen localization. They also cover the
 * language choice from AppleLanguages, localized strings with their fallbacks, finding the main
 * bundle from MACHINE_MAIN_BUNDLE or from the running executable, and the Info.plist the build
 * produces.
 */
#include "platform/mac/Bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/image/MachineConfig.h"
#include "platform/mac/tests/CapturedStderr.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"

namespace macplat {
namespace {

using testing_support::ImageBuilder;

// The name holds a space, so paths built from it are checked with one inside.
constexpr const char* kApp = "/Applications/Korvo Demo.app";

// Builds a flat dict of string values plus LSUIElement as <true/>, which InfoValuesAndPaths
// expects info to report as nullopt.
std::string infoPlist(std::string_view executable) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
         "<key>CFBundleExecutable</key><string>" +
         std::string(executable) +
         "</string>\n"
         "<key>CFBundleShortVersionString</key><string>1.0.0</string>\n"
         "<key>KorvoSetupUpdateName</key><string>Skyvault Update</string>\n"
         "<key>LSUIElement</key><true/>\n"
         "</dict></plist>\n";
}

// Unsets MACHINE_MAIN_BUNDLE or sets it for the object's life.
class ScopedMainBundle {
 public:
  // The previous value is saved so the destructor can restore it, since the variable belongs to
  // the whole process.
  explicit ScopedMainBundle(const char* value) {
    if (const char* previous = std::getenv("MACHINE_MAIN_BUNDLE")) previous_ = previous;
    if (value != nullptr) {
      ::setenv("MACHINE_MAIN_BUNDLE", value, 1);
    } else {
      ::unsetenv("MACHINE_MAIN_BUNDLE");
    }
  }
  ~ScopedMainBundle() {
    if (previous_) {
      ::setenv("MACHINE_MAIN_BUNDLE", previous_->c_str(), 1);
    } else {
      ::unsetenv("MACHINE_MAIN_BUNDLE");
    }
  }

 private:
  // Nullopt when the variable was unset before; the destructor then unsets it again.
  std::optional<std::string> previous_;
};

class BundleTest : public ::testing::Test {
 protected:
  BundleTest() {
    const std::string contents = std::string(kApp) + "/Contents";
    // notes.lproj is a plain file, so localizations must list only the en and ja folders.
    image_.file(contents + "/Info.plist", infoPlist("Korvo Demo"))
        .file(contents + "/MacOS/Korvo Demo", "")
        .file(contents + "/Resources/AppIcon.icns", "icon")
        .file(contents + "/Resources/Help.html", "global help")
        .file(contents + "/Resources/en.lproj/Help.html", "english help")
        .file(contents + "/Resources/en.lproj/Localizable.strings",
              "\"Clean All\" = \"Clean everything\";\n\"Quote\" = \"say \\\"hi\\\"\";\n")
        .file(contents + "/Resources/en.lproj/Alerts.strings", "\"Done\" = \"Finished\";")
        .file(contents + "/Resources/ja.lproj/Localizable.strings", "\"Clean All\" = \"JA\";")
        .file(contents + "/Resources/notes.lproj", "a file, not a localisation");
  }

  // The fixture is built anew for each test, so images added in one test never reach another.
  ImageBuilder image_;
};

TEST_F(BundleTest, InfoValuesAndPaths) {
  // The trailing separator is dropped from bundlePath.
  const std::optional<Bundle> bundle = Bundle::at(std::string(kApp) + "/");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundlePath(), kApp);
  EXPECT_EQ(bundle->executablePath(), std::string(kApp) + "/Contents/MacOS/Korvo Demo");
  EXPECT_EQ(bundle->resourcePath(), std::string(kApp) + "/Contents/Resources");
  EXPECT_EQ(bundle->info("CFBundleShortVersionString"), "1.0.0");
  EXPECT_EQ(bundle->info("KorvoSetupUpdateName"), "Skyvault Update");
  // A boolean value is not a string, so info gives nullopt, as it does for a missing key.
  EXPECT_EQ(bundle->info("LSUIElement"), std::nullopt);
  EXPECT_EQ(bundle->info("Missing"), std::nullopt);
}

TEST_F(BundleTest, NoBundleWithoutReadableInfo) {
  // Empty has no Info.plist, Broken has a key without a value, and Array's top level is not a
  // dict.
  image_.folder("/Applications/Empty.app/Contents")
      .file("/Applications/Broken.app/Contents/Info.plist",
            "<plist><dict><key>a</key></dict></plist>")
      .file("/Applications/Array.app/Contents/Info.plist", "<plist><array/></plist>");
  for (const char* path : {"/Applications/Empty.app", "/Applications/Broken.app",
                           "/Applications/Array.app", "/Applications/Missing.app", ""}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Bundle::at(path));
  }
}

TEST_F(BundleTest, ExecutablePathIsEmptyWhenNoneIsNamed) {
  // A dict without CFBundleExecutable still makes a bundle, but the executable path is empty.
  image_.file("/Applications/Plain.app/Contents/Info.plist", "<plist><dict/></plist>");
  const std::optional<Bundle> bundle = Bundle::at("/Applications/Plain.app");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->executablePath(), "");
}

TEST_F(BundleTest, ResourcesPreferTheLocalisedFolder) {
  const std::optional<Bundle> bundle = Bundle::at(kApp);
  ASSERT_TRUE(bundle);
  const std::string resources = std::string(kApp) + "/Contents/Resources";
  EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"en", "ja"}));
  // With no AppleLanguages in the config, English is preferred.
  EXPECT_EQ(bundle->preferredLocalizations(), std::vector<std::string>{"en"});
  // The English Help.html takes precedence over the unlocalized one in Resources.
  EXPECT_EQ(bundle->pathForResource("Help", "html"), resources + "/en.lproj/Help.html");
  EXPECT_EQ(bundle->pathForResource("AppIcon", "icns"), resources + "/AppIcon.icns");
  // With an empty extension, the name carries the whole file name.
  EXPECT_EQ(bundle->pathForResource("AppIcon.icns", ""), resources + "/AppIcon.icns");
  EXPECT_EQ(bundle->pathForResource("AppIcon", "png"), std::nullopt);
  EXPECT_EQ(bundle->pathForResource("", "icns"), std::nullopt);
}

TEST_F(BundleTest, TheUsersLanguagesChooseTheLocalisation) {
  struct Case {
    const char* languages;
    const char* preferred;
  };
  // The first listed language the bundle has wins, and "ja-JP" matches "ja". Unmatched or blank
  // lists fall back to "en".
  const Case cases[] = {{"ja, en", "ja"}, {"fr,ja-JP", "ja"}, {"fr", "en"}, {" ", "en"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.languages);
    image_.setConfig("environment", "AppleLanguages", c.languages);
    // The config is reloaded so Bundle sees the language list just written.
    machine::reloadMachineConfig();
    const std::optional<Bundle> bundle = Bundle::at(kApp);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->preferredLocalizations(), std::vector<std::string>{c.preferred});
    EXPECT_EQ(bundle->localizedString("Clean All"), std::string(c.preferred) == "ja" ? "JA" : "Clean everything");
  }
  machine::reloadMachineConfig();
}

TEST_F(BundleTest, ResourceOfOneLocalisation) {
  const std::optional<Bundle> bundle = Bundle::at(kApp);
  ASSERT_TRUE(bundle);
  const std::string resources = std::string(kApp) + "/Contents/Resources";
  EXPECT_EQ(bundle->pathForResource("Help", "html", "en"), resources + "/en.lproj/Help.html");
  // No fallback to the unlocalised resource, and no way out of the resources.
  for (const char* localization : {"ja", "", "../Resources/en", "fr"})
    EXPECT_EQ(bundle->pathForResource("Help", "html", localization), std::nullopt) << localization;
}

TEST_F(BundleTest, LocalizedStrings) {
  const std::optional<Bundle> bundle = Bundle::at(kApp);
  ASSERT_TRUE(bundle);
  struct Case {
    std::string key;
    std::string table;
    std::string expected;
  };
  // A key missing from its table, or a table that does not exist, gives the key back.
  const Case cases[] = {
      {"Clean All", "Localizable", "Clean everything"},
      {"Quote", "Localizable", "say \"hi\""},
      {"Done", "Alerts", "Finished"},
      {"Not there", "Localizable", "Not there"},
      {"Done", "NoSuchTable", "Done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " in " + c.table);
    EXPECT_EQ(bundle->localizedString(c.key, c.table), c.expected);
  }
}

// Without English, the first localization in sorted order is taken: "de" comes before "fr",
// although fr was written first.
TEST_F(BundleTest, FirstLocalisationWhenThereIsNoEnglish) {
  const std::string contents = "/Applications/Other.app/Contents";
  image_.file(contents + "/Info.plist", infoPlist("Other"))
      .file(contents + "/Resources/fr.lproj/Localizable.strings", "\"Clean All\" = \"FR\";")
      .file(contents + "/Resources/de.lproj/Localizable.strings", "\"Clean All\" = \"DE\";");
  const std::optional<Bundle> bundle = Bundle::at("/Applications/Other.app");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->preferredLocalizations(), std::vector<std::string>{"de"});
  EXPECT_EQ(bundle->localizedString("Clean All"), "DE");
}

TEST_F(BundleTest, MalformedTableGivesTheKeyAndIsReported) {
  // The final ';' is missing, so parsing this table fails.
  image_.file(std::string(kApp) + "/Contents/Resources/en.lproj/Broken.strings", "\"a\" = \"b\"");
  const std::optional<Bundle> bundle = Bundle::at(kApp);
  ASSERT_TRUE(bundle);
  // The report on standard error must name the file and the parser's message.
  macplat_test::CapturedStderr captured;
  ASSERT_TRUE(captured.capturing());
  EXPECT_EQ(bundle->localizedString("a", "Broken"), "a");
  const std::string text = captured.text();
  EXPECT_NE(text.find("Broken.strings"), std::string::npos) << text;
  EXPECT_NE(text.find("expected ';'"), std::string::npos) << text;
}

TEST_F(BundleTest, MainBundleFromTheEnvironment) {
  ScopedMainBundle configured(kApp);
  const std::optional<Bundle> bundle = Bundle::main();
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundlePath(), kApp);
}

TEST_F(BundleTest, NoMainBundleForAProgramOutsideTheImage) {
  // With the variable unset and the test program outside the image, there is no main bundle.
  ScopedMainBundle unset(nullptr);
  EXPECT_FALSE(Bundle::main());
}

TEST_F(BundleTest, MainBundleOfAProgramInsideTheImage) {
  // MAIN_BUNDLE_PROBE names a program file that is copied into the image as the application's
  // executable with mode 0755.
  std::ifstream probe(MAIN_BUNDLE_PROBE, std::ios::binary);
  ASSERT_TRUE(probe) << MAIN_BUNDLE_PROBE;
  std::stringstream program;
  program << probe.rdbuf();
  const std::string executable = std::string(kApp) + "/Contents/MacOS/Korvo Demo";
  image_.file(executable, program.str(), 0755);

  testing_support::ProgramOptions options;
  options.imageRoot = image_.root();
  // The variable is passed empty; the expected output names the bundle that holds the executable.
  options.environment = {{"MACHINE_MAIN_BUNDLE", ""}};
  const testing_support::ProgramRun run =
      testing_support::runProgram(image_.host(executable), {}, options);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  // The program prints "main bundle: " followed by the path it found.
  EXPECT_NE(run.standardOutput.find(std::string("main bundle: ") + kApp + "\n"), std::string::npos)
      << run.standardOutput;
}

// The Info.plist the build lays into the application bundle reads as one.
TEST(BuiltBundle, InfoPlistHasTheApplicationsValues) {
  std::ifstream built(
      testing_support::buildPath("Korvo Skyvault Cleaner Tool.app/Contents/Info.plist"));
  // The built file is read from the build tree, so this test needs the mac_bundle target.
  ASSERT_TRUE(built) << "the mac_bundle target was not built";
  std::stringstream text;
  text << built.rdbuf();

  ImageBuilder image;
  const std::string app = "/Applications/Korvo Skyvault Cleaner Tool.app";
  // The built text is copied into a fresh image, so Bundle::at reads it like any other Info.plist.
  image.file(app + "/Contents/Info.plist", text.str());
  const std::optional<Bundle> bundle = Bundle::at(app);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->info("CFBundleName"), "Korvo Skyvault Cleaner Tool");
  EXPECT_EQ(bundle->info("CFBundleIdentifier"), "com.korvo.skyvaultcleanertool");
  EXPECT_EQ(bundle->info("CFBundleShortVersionString"), "1.0.0");
  EXPECT_EQ(bundle->info("CFBundleIconFile"), "AppIcon");
  // The executable path comes from CFBundleExecutable below Contents/MacOS.
  EXPECT_EQ(bundle->executablePath(), app + "/Contents/MacOS/Korvo Skyvault Cleaner Tool");
}

}  // namespace
}  // namespace macplat
