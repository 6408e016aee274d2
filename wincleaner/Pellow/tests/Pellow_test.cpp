// Runs of the built Pellow.exe as a child process on a Windows image, its standard input fed
// and closed: the exit codes, the console and the image afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "platform/win/Installer.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "testing/DamagedDatabase.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "wincleaner/Pellow/family/GlimraPlayer.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"
#include "wincleaner/Pellow/tests/EachGenerationDatabases.h"

namespace front_testing {
namespace {

using pellow_testing::kCommonFiles;
using pellow_testing::kLocalAppData;
using pellow_testing::kProgramFolder;
using pellow_testing::kVornFolder;
using testing_support::NuvDatabaseContent;
using testing_support::NuvProduct;
using each_generation::kOldDriver;
using each_generation::kSuite;
using each_generation::kSuitePayload;
using each_generation::kTool;
using each_generation::kZtnuv;

const std::string kProducts = "C:\\Program Files (x86)\\Korvo";
const std::string kCredentials = std::string(kLocalAppData) + "\\Korvo\\VESK\\ruz.db";
// The Windows Installer product code of the oldest generation's session: a silent road never
// shows it.
const std::string kOldProductCode = "{4C5E0D10-0000-4000-8000-000000000C54}";
// Products of the later middle-generation bands, told apart by their "DEVersion" value.
const std::string kSixSuite = "{B0000000-0000-0000-0000-000000000011}";
const std::string kSixPayload = "{B0000000-0000-0000-0000-000000000012}";
const std::string kSkySuite = "{B0000000-0000-0000-0000-000000000021}";
const std::string kSkyPayload = "{B0000000-0000-0000-0000-000000000022}";
const std::string kDesktop = kProducts + "\\Korvo Skyvault";

class PellowProgram : public FrontFixture {
 protected:
  PellowProgram() {
    for (const char* name : {"Pellow.exe", "Brackle.exe", "Morrel.exe", "Tarnwick.dll", "Ashcombe.dll"}) {
      installBuilt(name);
    }
    // These runs are not about the access repair, which starts the access tool about a hundred
    // times: a program that only reports its arguments stands in for it (the access repair's
    // own tests start the real one).
    image.copyOf(std::string(kProgramFolder) + "\\Wendle.exe", RECORDING_WENDLE, 0755);
    // Brackle and Ashcombe find their databases below the Common Files folder, Tarnwick the
    // hosts file below the system folder.
    image.setConfig("shell_folders", "csidl_43", kCommonFiles);
    image.setConfig("shell_folders", "csidl_44", kCommonFiles);
    image.setConfig("shell_folders", "csidl_37", "C:\\Windows\\System32");
    machine::reloadMachineConfig();
  }
  ~PellowProgram() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
  }

  testing_support::ProgramRun start(const std::vector<std::string>& arguments, const std::string& input = "") {
    testing_support::ProgramOptions options;
    options.imageRoot = image.root();
    options.standardInput = input;
    options.environment["MACHINE_EXE"] = kProgram;
    // A silent road starts a utility program for every product code it removes, which takes
    // most of a minute on a loaded machine; the limit is there only to end a run that hangs.
    options.timeout = std::chrono::minutes(4);
    return testing_support::runProgram(image.host(kProgram), arguments, options);
  }

  // A machine with a product of every generation, the credential store, and a removal list
  // naming each product's folder and the generations' installer pseudo products. With
  // `everyBand`, also a product in each of the bands LS6 and SV and the desktop application.
  void installEveryGeneration(bool everyBand = false) {
    each_generation::write(
        [](testing_support::VornFixture& vorn) {
          vorn.collectionData("{C1}", 5, "ProductCode", kOldProductCode);
          vorn.payloadData(kOldDriver, 5, "ProductCode", kOldProductCode);
        },
        [everyBand](testing_support::MediaFixture& media, testing_support::PdbFixture& pdb) {
          if (!everyBand) return;
          for (const auto& [suite, payload, name, deVersion] :
               std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
                   {kSixSuite, kSixPayload, "Six", "6.0"}, {kSkySuite, kSkyPayload, "Sky", "7.0"}}) {
            media.suite(suite, name + " Suite");
            media.payload(payload, name + " Payload");
            media.suitePayload(suite, payload);
            media.payloadData(suite, 0, "DEVersion", deVersion);
            pdb.payload(suite, name + " Suite");
            pdb.payload(payload, name + " Payload");
            pdb.userAction(suite);
          }
        });
    // A middle-generation product's content is its payloads'.
    std::vector<std::pair<std::string, std::string>> listed{
        {"Old Suite", "3.0"}, {"Five Suite", "1.0"}, {"Five Payload", "1.0"}, {"Tool", "19.0"}};
    if (everyBand) {
      listed.insert(listed.end(), {{"Six Suite", "1.0"}, {"Six Payload", "1.0"}, {"Sky Suite", "1.0"}, {"Sky Payload", "1.0"}});
      image.file(kDesktop + "\\Korvo Skyvault.exe", "desktop");
    }
    for (const auto& [name, version] : listed) {
      if (!name.ends_with(" Suite") || name == "Old Suite") image.file(kProducts + "\\" + name + "\\file.txt", name);
    }
    image.file(kCredentials, "credentials");
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n";
    for (const auto& [name, version] : listed) {
      list += "<Product productName=\"" + name + "\" version=\"" + version + "\"><Folders><folder>[KorvoProgramFiles]/" +
              name + "</folder></Folders></Product>\n";
    }
    list +=
        "<Product productName=\"LS5Installer\" version=\"LS5\"><Files><file>[KorvoCommon]/vorn/pdb.db</file>"
        "<file>[KorvoCommon]/vorn/Media_db.db</file></Files></Product>\n"
        "<Product productName=\"LS5Installer\" version=\"LS3_LS4\"><Files><file>[KorvoCommon]/vorn/vorn.db</file>"
        "</Files></Product>\n</Products>\n";
    image.file(std::string(kProgramFolder) + "\\Brindlow.xml", list);
  }

  bool installed(const std::string& name) const { return image.exists(kProducts + "\\" + name); }
};

TEST_F(PellowProgram, DialogueExitCodes) {
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int exitCode;
    std::string shown;
  };
  const Case cases[] = {
      {{}, "e\ny\n13\n", 1, "\n13. Quit\n\nChoice :> \n User has chosen to quit Korvo Skyvault Cleaner Tool "},
      {{}, "e\ny\nabc\n", 1, "\nInvalid Entry. Korvo Skyvault Cleaner Tool will quit now."},
      {{}, "e\n", 1, "\n User has chosen to quit Korvo Skyvault Cleaner Tool "},
      // Declining the player's removal ends the run; the final wait meets the end of input.
      {{}, "e\ny\n2\nn\n", 0, "\n\nPlease click 'Enter' to quit Korvo Skyvault Cleaner Tool"},
      {{"--cleanupXML=C:\\missing.xml"}, "", 255, "\nERROR. Refer log at: " + std::string(pellow_testing::kLogPath)},
      {{"--removeQP=1"}, "", 0, ""},
  };
  for (const Case& c : cases) {
    const testing_support::ProgramRun run = start(c.arguments, c.input);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.input << run.standardError;
    EXPECT_NE(run.standardOutput.find(c.shown), std::string::npos) << c.input << "\n" << run.standardOutput;
  }
}

// The program reads its removal list, licence texts and tools beside itself, and only
// MACHINE_EXE says where that is: without it, or with a path that is not full, nothing is
// started, logged or removed.
TEST_F(PellowProgram, WithoutItsOwnFullPathItSaysWhichVariableIsWrongAndTouchesNothing) {
  struct Case {
    std::optional<std::string> exe;  // nullopt: unset
    std::vector<std::string> arguments;
    int exitCode;
  };
  const Case cases[] = {
      {std::nullopt, {"--removeAll=ALL"}, 255},
      {"", {"--removeAll=ALL"}, 255},
      {std::nullopt, {}, 1},
      {"Pellow.exe", {"--removeAll=ALL"}, 255},
      {"Pellow.exe", {}, 1},
      {"Tools\\Pellow.exe", {"--removeAll=ALL"}, 255},
      {"\\Tools\\Pellow.exe", {"--removeAll=ALL"}, 255},
      {"C:Pellow.exe", {"--removeAll=ALL"}, 255},
  };
  installEveryGeneration();
  const std::string logBefore = logBytes();
  ::unsetenv("MACHINE_EXE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe.value_or("unset") + " " + std::to_string(c.arguments.size()));
    testing_support::ProgramOptions options;
    options.imageRoot = image.root();
    options.standardInput = "e\ny\n13\n";
    if (c.exe) options.environment["MACHINE_EXE"] = *c.exe;
    const testing_support::ProgramRun run = testing_support::runProgram(image.host(kProgram), c.arguments, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.standardError,
              "Pellow: MACHINE_EXE must be the program's own full Windows path (such as C:\\Tools\\Pellow.exe); "
              "refusing to touch this machine\n");
    EXPECT_EQ(run.standardOutput, "");
  }
  EXPECT_EQ(logBytes(), logBefore);
  for (const char* name : {"Old Suite", "Five Payload", "Tool"}) EXPECT_TRUE(installed(name)) << name;
  EXPECT_TRUE(image.exists(kCredentials));
  EXPECT_FALSE(image.exists(kRunBackup));
}

TEST_F(PellowProgram, RemoveAllRemovesEveryGenerationAfterItsBackup) {
  installEveryGeneration();
  const testing_support::ProgramRun run = start({"--removeAll=ALL"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, "\nExit Code: 0\n");
  for (const char* name : {"Old Suite", "Five Payload", "Tool"}) EXPECT_FALSE(installed(name)) << name;
  EXPECT_FALSE(image.exists(kCredentials));
  // The installer files of the two older generations went with them, the databases included.
  for (const char* name : {"vorn.db", "pdb.db", "Media_db.db"}) {
    EXPECT_FALSE(image.exists(std::string(kVornFolder) + "\\" + name)) << name;
    EXPECT_TRUE(image.exists(kRunBackup + "\\" + name)) << name;
  }
  EXPECT_TRUE(image.exists(kRunBackup + "\\ztnuv.db"));
  EXPECT_TRUE(testing_support::queryNuvDatabase(kZtnuv, "SELECT QUVCode FROM product_installation_info").empty());
}

struct MenuChoice {
  const char* name;
  std::string menuInput;
  std::vector<std::string> removed;
  bool backupKept;
};

void PrintTo(const MenuChoice& choice, std::ostream* out) { *out << choice.name; }

class MenuChoiceTest : public PellowProgram, public ::testing::WithParamInterface<MenuChoice> {};

TEST_P(MenuChoiceTest, RemovesTheOneProductChosenAndQuitRemovesNothing) {
  const MenuChoice& c = GetParam();
  installEveryGeneration();
  const testing_support::ProgramRun run = start({}, "e\ny\n" + c.menuInput);
  EXPECT_EQ(run.exitCode, 0) << run.standardOutput;
  for (const char* name : {"Old Suite", "Five Payload", "Tool"}) {
    const bool removed = std::find(c.removed.begin(), c.removed.end(), name) != c.removed.end();
    EXPECT_EQ(installed(name), !removed) << name;
  }
  EXPECT_TRUE(image.exists(kCredentials));
  EXPECT_EQ(image.exists(kRunBackup), c.backupKept);
  EXPECT_NE(run.standardOutput.find("Korvo Skyvault Cleaner Tool completed successfully"), std::string::npos)
      << run.standardOutput;
}

INSTANTIATE_TEST_SUITE_P(
    EachMenu, MenuChoiceTest,
    ::testing::Values(
        // The oldest generation's menu: its one session, confirmed; the player kept.
        MenuChoice{"OldestSession", "10\n1\ny\nn\n", {"Old Suite"}, true},
        MenuChoice{"OldestQuit", "10\nq\n", {}, false},
        // The workflow menu of LS5-LS5.5: its one product.
        MenuChoice{"WorkflowProduct", "9\n1\ny\n", {"Five Payload"}, true},
        MenuChoice{"WorkflowQuit", "9\nq\n", {}, false},
        // The all-generations menu: session 1, product 2, newest product 3.
        MenuChoice{"AllGenerationsNewest", "1\n3\ny\n", {"Tool"}, true},
        MenuChoice{"AllGenerationsQuit", "1\nq\n", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PellowProgram, AnEditedCleanupListRemovesExactlyTheProductUncommented) {
  installEveryGeneration();
  image.folder("C:\\Lists");
  const testing_support::ProgramRun written = start({"--createCleanup", "C:\\Lists"}, "e\ny\n");
  ASSERT_EQ(written.exitCode, 0) << written.standardOutput;
  std::string list = image.read("C:\\Lists\\cleanup.xml").value_or("");
  for (const char* entry : {"<LS4>\r\n\t<!--<Product productName=\"Old Suite\" version=\"3.0\"/>-->",
                            "<LS5>\r\n\t<!--<Product productName=\"Five Suite\" version=\"1.0\"/>-->",
                            "<!--<Product productName=\"Tool\" version=\"19.0.0\"/>-->",
                            "<KorvoIdCredentials>\r\n\t<!--<Product productName=\"Korvo Id Credentials\""}) {
    EXPECT_NE(list.find(entry), std::string::npos) << entry << "\n" << list;
  }
  const std::string commented = "<!--<Product productName=\"Tool\" version=\"19.0.0\"/>-->";
  const std::size_t at = list.find(commented);
  ASSERT_NE(at, std::string::npos);
  list.replace(at, commented.size(), "<Product productName=\"Tool\" version=\"19.0.0\"/>");
  image.file("C:\\Lists\\cleanup.xml", list);

  const testing_support::ProgramRun removed = start({"--cleanupXML=C:\\Lists\\cleanup.xml"});
  EXPECT_EQ(removed.exitCode, 0);
  EXPECT_EQ(removed.standardOutput, "\nExit Code: 0\n");
  EXPECT_FALSE(installed("Tool"));
  for (const char* name : {"Old Suite", "Five Payload"}) EXPECT_TRUE(installed(name)) << name;
  EXPECT_TRUE(image.exists(kCredentials));
  EXPECT_TRUE(image.exists(kRunBackup + "\\pdb.db"));
}

// A cleanup list at "C:\Lists\cleanup.xml", licence accepted, naming one product of one group.
std::string writeCleanupList(testing_support::ImageBuilder& image, const std::string& group, const std::string& name,
                             const std::string& version) {
  const std::string path = "C:\\Lists\\cleanup.xml";
  image.file(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Products>\r\n<Properties>"
                   "<Property name=\"eulaAccepted\">1</Property></Properties>\r\n<" +
                       group + ">\r\n\t<Product productName=\"" + name + "\" version=\"" + version + "\"/>\r\n</" +
                       group + ">\r\n</Products>\r\n");
  return "--cleanupXML=" + path;
}

enum class Generation { Oldest, Middle, Newest };

const std::string kVorn = std::string(kVornFolder) + "\\vorn.db";
const std::string kPdb = std::string(kVornFolder) + "\\pdb.db";

// A machine of installEveryGeneration on which one record of a generation's database carries a
// name and version that a database never should: the pseudo products' own.
class ForgedRecordProgram : public PellowProgram {
 protected:
  // Gives the record of `generation` the name `productName` and version `version`: a second
  // payload in the session of "Old Suite" (vorn.db), the payload of "Five Suite" (pdb.db), or a
  // 64-bit product "FORGE" beside "Tool" (ztnuv.db).
  void forgeRecord(Generation generation, const std::string& productName, const std::string& version) {
    switch (generation) {
      case Generation::Oldest: {
        const std::string forged = "{A0000000-0000-0000-0000-000000000002}";
        testing_support::executeOnNuvDatabase(
            kVorn, {"INSERT INTO zelp_payload (payloadID, productFamily, productName, version, signature) VALUES ('" +
                        forged + "', 'Family', '" + productName + "', '" + version + "', 'signature')",
                    "INSERT INTO zelp_collection_payload (collectionID, payloadID, installState, tsInstalled) "
                    "VALUES ('{C1}', '" +
                        forged + "', 2, 100)"});
        break;
      }
      case Generation::Middle:
        testing_support::executeOnNuvDatabase(kPdb, {"UPDATE payloads SET productName = '" + productName +
                                                     "', version = '" + version + "' WHERE PayloadID = '" +
                                                     kSuitePayload + "'"});
        break;
      case Generation::Newest: {
        const NuvProduct forged{"FORGE", version, "64Bit"};
        std::filesystem::remove(image.host(kZtnuv));
        NuvDatabaseContent()
            .product(kTool)
            .meta(kTool, "Name", "Tool")
            .product(forged)
            .meta(forged, "Name", productName)
            .write(kZtnuv);
        break;
      }
    }
  }

  bool middleProductGone() const {
    return testing_support::queryNuvDatabase(kPdb, "SELECT PayloadID FROM payloads WHERE PayloadID = '" +
                                                       kSuitePayload + "'")
        .empty();
  }
  static std::vector<std::string> newestProducts() {
    return testing_support::queryNuvDatabase(kZtnuv, "SELECT QUVCode FROM product_installation_info");
  }
};

// A record of one generation's database whose name and version select a pseudo product of the
// removal list, the one the engines remove by their own names only.
struct PseudoRecord {
  const char* name;
  Generation generation;
  std::string productName;
  std::string version;
};

void PrintTo(const PseudoRecord& record, std::ostream* out) { *out << record.name; }

class PseudoRecordTest : public ForgedRecordProgram, public ::testing::WithParamInterface<PseudoRecord> {};

// The installers' pseudo products list what the whole family shares; here the credential
// store (in the installer framework's folder) and a shared support folder. A database record
// that carries such a pair is an error and removes none of it, while the rest of its product
// goes.
TEST_P(PseudoRecordTest, SelectsNoneOfThePseudoProductsContent) {
  const PseudoRecord& record = GetParam();
  installEveryGeneration();
  const std::string listPath = std::string(kProgramFolder) + "\\Brindlow.xml";
  std::string list = image.read(listPath).value_or("");
  for (const auto& [entry, folder] : std::vector<std::pair<std::string, std::string>>{
           {"<Product productName=\"LS5Installer\" version=\"LS5\">", "[UserLocalAppData]\\Korvo\\VESK"},
           {"<Product productName=\"LS5Installer\" version=\"LS3_LS4\">", "[KorvoCommon]/Installers/Shared Support"}}) {
    const std::size_t at = list.find(entry);
    ASSERT_NE(at, std::string::npos) << entry;
    list.insert(at + entry.size(), "<Folders><folder>" + folder + "</folder></Folders>");
  }
  image.file(listPath, list);
  const std::string support = kKorvoCommon + "\\Installers\\Shared Support\\support.dll";
  image.file(support, "shared support");

  forgeRecord(record.generation, record.productName, record.version);
  std::string argument;
  std::function<bool()> productGone;
  switch (record.generation) {
    case Generation::Oldest:
      argument = writeCleanupList(image, "LS4", "Old Suite", "3.0");
      productGone = [&] { return !installed("Old Suite"); };
      break;
    case Generation::Middle:
      argument = writeCleanupList(image, "LS5", "Five Suite", "1.0");
      productGone = [&] { return middleProductGone(); };
      break;
    case Generation::Newest:
      argument = writeCleanupList(image, "Skyvault", record.productName, record.version);
      productGone = [] { return newestProducts() == std::vector<std::string>{"TOOL"}; };
      break;
  }
  const std::vector<std::string> canaries{kCredentials, support, kProducts + "\\Tool\\file.txt"};
  std::vector<std::optional<std::string>> before;
  for (const std::string& canary : canaries) before.push_back(image.read(canary));

  const testing_support::ProgramRun run = start({argument});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_TRUE(run.standardOutput.ends_with("\nERROR. Refer log at: " + std::string(pellow_testing::kLogPath) + "\n"))
      << run.standardOutput;
  for (std::size_t i = 0; i < canaries.size(); ++i) EXPECT_EQ(image.read(canaries[i]), before[i]) << canaries[i];
  for (const std::string& database : {kVorn, kPdb, std::string(kVornFolder) + "\\Media_db.db"}) {
    EXPECT_TRUE(image.exists(database)) << database;
  }
  EXPECT_NE(logBytes().find(" names the pseudo product " + std::string(record.generation == Generation::Oldest
                                                                            ? "LS5Installer, Version : LS3_LS4"
                                                                            : "LS5Installer, Version : LS5")),
            std::string::npos);
  EXPECT_TRUE(productGone());
}

INSTANTIATE_TEST_SUITE_P(
    EachGeneration, PseudoRecordTest,
    ::testing::Values(PseudoRecord{"OldestPayload", Generation::Oldest, "LS5Installer", "LS3_LS4"},
                      PseudoRecord{"MiddlePayload", Generation::Middle, "LS5Installer", "LS5"},
                      // The newest generation's look-up takes an entry whose version the product's
                      // contains.
                      PseudoRecord{"NewestProductContainingTheVersion", Generation::Newest, "LS5Installer", "LS5.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A family member that the shipped removal list names as a pseudo product, as the cleanup list
// names it: the files of its entry that a run of each generation's removal finds, and the
// version a newest-generation product would carry to select the entry.
struct FamilyPseudoProduct {
  const char* name;
  std::string productName;
  std::string version;
  std::string newestVersion;
  // Listed files whose folders the family-wide clean-ups of a silent road do not look at, and
  // the one their presence test looks at, which the newest generation's road would remove on
  // its own.
  std::vector<std::string> listed;
  std::string present;
};

const FamilyPseudoProduct kFamilyPseudoProducts[] = {
    {"CredentialStore", "Korvo Id Credentials", "1.0", "1.0.2", {}, kCredentials},
    {"DesktopApplication",
     "Korvo Skyvault",
     "2.0",
     "2.0.4",
     {kKorvoCommon + "\\Korvo Desktop Common\\common.dat",
      std::string(pellow_testing::kAppData) + "\\QEVServiceManager4\\service.xml"},
     kDesktop + "\\Korvo Skyvault.exe"},
    {"ApplicationManager",
     "Korvo Application Manager",
     "1.0",
     "1.0.7",
     {kKorvoCommon + "\\KorvoApplicationManager\\YAVRefs\\refs.dat",
      std::string(kLocalAppData) + "\\Korvo\\YAVUpdater\\1.0\\updater.dat"},
     kKorvoCommon + "\\VESK\\TOLLIN\\SVM\\manager.dat"},
};

// Each generation's own silent road: its record is removed, and the road runs none of the
// family-wide clean-ups of what the forged record names.
struct GenerationRoad {
  const char* name;
  Generation generation;
  std::string argument;
};

const GenerationRoad kGenerationRoads[] = {
    {"OldestPayload", Generation::Oldest, "--removeAll=LS3_LS4"},
    {"MiddlePayload", Generation::Middle, "--removeAll=LS5-LS5.5"},
    {"NewestProduct", Generation::Newest, "--removeAll=SKYVAULTLS6PRODUCTS"},
};

void PrintTo(const GenerationRoad& road, std::ostream* out) { *out << road.name; }
void PrintTo(const FamilyPseudoProduct& pseudo, std::ostream* out) { *out << pseudo.name; }

class FamilyPseudoRecordTest : public ForgedRecordProgram,
                               public ::testing::WithParamInterface<std::tuple<GenerationRoad, FamilyPseudoProduct>> {};

// With the shipped removal list, a record renamed to the application manager, the desktop
// application or the credential store removes none of what their entries list: the run reports
// the error, and the record itself goes.
TEST_P(FamilyPseudoRecordTest, RemovesNoneOfTheFamilyMembersFiles) {
  const auto& [road, pseudo] = GetParam();
  // The other bands keep a middle-generation product, so that the road leaves the installer
  // files and the family's shared folders in place.
  installEveryGeneration(road.generation == Generation::Middle);
  installBuilt("Brindlow.xml");
  std::vector<std::string> canaries = pseudo.listed;
  // The newest generation's silent road removes the desktop application or the application
  // manager when its presence test finds it, as it should.
  if (road.generation != Generation::Newest || pseudo.present == kCredentials) canaries.push_back(pseudo.present);
  for (const std::string& canary : canaries) {
    if (!image.exists(canary)) image.file(canary, "kept " + canary);
  }
  forgeRecord(road.generation, pseudo.productName,
              road.generation == Generation::Newest ? pseudo.newestVersion : pseudo.version);
  std::vector<std::optional<std::string>> before;
  for (const std::string& canary : canaries) before.push_back(image.read(canary));

  const testing_support::ProgramRun run = start({road.argument});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, "\nERROR. Refer log at: " + std::string(pellow_testing::kLogPath) + "\n");
  for (std::size_t i = 0; i < canaries.size(); ++i) EXPECT_EQ(image.read(canaries[i]), before[i]) << canaries[i];
  EXPECT_NE(logBytes().find(" names the pseudo product " + pseudo.productName + ", Version : " + pseudo.version),
            std::string::npos);
  switch (road.generation) {
    case Generation::Oldest:
      // The installer's own pseudo product takes vorn.db with every session.
      EXPECT_FALSE(image.exists(kVorn));
      break;
    case Generation::Middle:
      EXPECT_TRUE(middleProductGone());
      break;
    case Generation::Newest:
      // The road takes every newest-generation product, "Tool" too.
      EXPECT_TRUE(newestProducts().empty());
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(EachRoadAndMember, FamilyPseudoRecordTest,
                         ::testing::Combine(::testing::ValuesIn(kGenerationRoads),
                                            ::testing::ValuesIn(kFamilyPseudoProducts)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// A folder that cannot be deleted whole: what is locked, and the folders above it, stay.
struct LockedFolder {
  const char* name;
  std::string argumentGroup;  // the cleanup list names one product of this group
  std::string product;
  std::string version;
  std::string folder;    // as the log names it
  std::string locked;    // the item in use: the folder itself or something below it
  std::string lockedAs;  // how machine.conf names it
};

void PrintTo(const LockedFolder& c, std::ostream* out) { *out << c.name; }

class LockedFolderTest : public PellowProgram, public ::testing::WithParamInterface<LockedFolder> {};

// Only a folder that is gone is reported as removed; one that stays is an error naming it,
// and the run ends with the error hint instead of "Exit Code: 0".
TEST_P(LockedFolderTest, StaysAsAnErrorNamingIt) {
  const LockedFolder& c = GetParam();
  installEveryGeneration(true);
  image.file(kKorvoCommon + "\\Installers\\{C1}\\session.xml", "session");
  image.addConfig("locked_files", "path", c.lockedAs);
  machine::reloadMachineConfig();
  const std::string toolFile = kProducts + "\\Tool\\file.txt";
  const bool lockedIsFile = std::filesystem::is_regular_file(image.host(c.locked));
  const std::optional<std::string> lockedBefore = lockedIsFile ? image.read(c.locked) : std::nullopt;

  const testing_support::ProgramRun run = start({writeCleanupList(image, c.argumentGroup, c.product, c.version)});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput.find("Exit Code: 0"), std::string::npos) << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("ERROR. Refer log at: " + std::string(pellow_testing::kLogPath)), std::string::npos)
      << run.standardOutput;
  EXPECT_TRUE(image.exists(c.locked));
  if (lockedIsFile) {
    EXPECT_EQ(image.read(c.locked), lockedBefore);
  }
  EXPECT_EQ(image.read(toolFile), std::optional<std::string>("Tool"));
  const std::string log = logBytes();
  EXPECT_NE(
      log.find("ERROR: Folder still exists. Ensure files/folder are not locked; then manually remove: " + c.folder),
      std::string::npos);
  EXPECT_EQ(log.find("Cleaned folder \"" + c.folder + "\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    EachRoad, LockedFolderTest,
    ::testing::Values(
        // A payload's listed folder with a file in use.
        LockedFolder{"ListedFolderWithALockedFile", "LS5", "Five Suite", "1.0", kProducts + "\\Five Payload",
                     kProducts + "\\Five Payload\\file.txt", kProducts + "\\Five Payload\\file.txt"},
        // The desktop application's folder, whose line "Cleaned folder" is written only when it is gone.
        LockedFolder{"DesktopApplicationFolder", "Skyvault", "Korvo Skyvault", "2.0", kProducts + "/Korvo Skyvault",
                     kDesktop + "\\Korvo Skyvault.exe", kDesktop + "\\Korvo Skyvault.exe"},
        // A session folder that is itself in use (in other case), emptied but not removed.
        LockedFolder{"SessionFolderItself", "LS4", "Old Suite", "3.0", kKorvoCommon + "\\Installers\\{C1}",
                     kKorvoCommon + "\\Installers\\{C1}",
                     "c:\\program files (x86)\\common files\\KORVO\\installers\\{C1}"}),
    [](const auto& info) { return std::string(info.param.name); });

// One product or family member on the machine of installEveryGeneration(true): its file or folder,
// and the database rows that record it (none for the desktop application and the credential
// store, which live on disk only).
struct Installed {
  std::string name;
  std::string path;
  std::string database;  // machine path; its rows count as gone once the file is gone
  std::string rowsQuery;
};

const Installed kInstalled[] = {
    {"Old Suite", kProducts + "\\Old Suite", std::string(kVornFolder) + "\\vorn.db", "SELECT collectionID FROM zelp_collection"},
    {"Five Payload", kProducts + "\\Five Payload", std::string(kVornFolder) + "\\pdb.db",
     "SELECT PayloadID FROM payloads WHERE PayloadID = '" + kSuitePayload + "'"},
    {"Six Payload", kProducts + "\\Six Payload", std::string(kVornFolder) + "\\pdb.db",
     "SELECT PayloadID FROM payloads WHERE PayloadID = '" + kSixPayload + "'"},
    {"Sky Payload", kProducts + "\\Sky Payload", std::string(kVornFolder) + "\\pdb.db",
     "SELECT PayloadID FROM payloads WHERE PayloadID = '" + kSkyPayload + "'"},
    {"Tool", kProducts + "\\Tool", kZtnuv, "SELECT QUVCode FROM product_installation_info"},
    {"Desktop", kDesktop, "", ""},
    {"Credentials", kCredentials, "", ""},
};

struct SilentRoad {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> gone;  // every other entry of kInstalled stays, with its rows
  bool removesPlayer;             // the player's registrations go too
  bool backup;                    // the run's backup folder holds the four databases
};

void PrintTo(const SilentRoad& road, std::ostream* out) { *out << road.name; }

class SilentRoadTest : public PellowProgram, public ::testing::WithParamInterface<SilentRoad> {
 protected:
  bool rowsLeft(const Installed& thing) const {
    if (thing.database.empty() || !image.exists(thing.database)) return false;
    return !testing_support::queryNuvDatabase(thing.database, thing.rowsQuery).empty();
  }
};

// Each silent option on a machine holding every generation, each on a fresh machine: the
// result line, the exit code, the backups, and exactly which products went.
TEST_P(SilentRoadTest, RemovesExactlyItsGroupAfterTheBackup) {
  const SilentRoad& road = GetParam();
  installEveryGeneration(true);
  const std::wstring player = winplat::utf8ToWide(pellow::kGlimraProductCodes[0]);
  winplat::InstalledProduct release;
  release.code = player;
  ASSERT_EQ(winplat::registerProduct(release), winplat::ERROR_SUCCESS);
  for (const Installed& thing : kInstalled) {
    ASSERT_TRUE(image.exists(thing.path)) << thing.name;
    ASSERT_TRUE(thing.database.empty() || rowsLeft(thing)) << thing.name;
  }

  const testing_support::ProgramRun run = start(road.arguments);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  // A road that ran prints its result line; the player's option alone only the closing line break.
  EXPECT_EQ(run.standardOutput, road.backup ? "\nExit Code: 0\n" : "\n");

  for (const Installed& thing : kInstalled) {
    const bool gone = std::find(road.gone.begin(), road.gone.end(), thing.name) != road.gone.end();
    EXPECT_EQ(image.exists(thing.path), !gone) << thing.name;
    if (!thing.database.empty()) {
      EXPECT_EQ(rowsLeft(thing), !gone) << thing.name << " rows";
    }
  }
  EXPECT_EQ(winplat::msiQueryProductState(player) == winplat::INSTALLSTATE_UNKNOWN, road.removesPlayer);
  const std::vector<std::string> entries = logEntries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "removeGlimraPlayer=1, going to remove QP."),
            road.removesPlayer ? 1 : 0);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "Exit Code: 0"), road.backup ? 1 : 0);
  for (const char* database : {"pdb.db", "Media_db.db", "vorn.db", "ztnuv.db"}) {
    EXPECT_EQ(image.exists(kRunBackup + "\\" + database), road.backup) << database;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryOption, SilentRoadTest,
    ::testing::Values(
        SilentRoad{"OldestGeneration", {"--removeAll=LS3_LS4"}, {"Old Suite"}, false, true},
        SilentRoad{"BandLS5", {"--removeAll=LS5-LS5.5"}, {"Five Payload"}, false, true},
        SilentRoad{"BandLS6", {"--removeAll=LS6"}, {"Six Payload"}, false, true},
        SilentRoad{"BandsLS5AndLS6", {"--removeAll=LS5-LS5.5-LS6"}, {"Five Payload", "Six Payload"}, false, true},
        // The desktop application, the subscription bands with the newest generation, then LS6.
        SilentRoad{"SubscriptionAndLS6",
                   {"--removeAll=SKYVAULTLS6PRODUCTS"},
                   {"Desktop", "Sky Payload", "Tool", "Six Payload"},
                   false,
                   true},
        SilentRoad{"Credentials", {"--removeAll=KORVOIDCREDENTIALS"}, {"Credentials"}, false, true},
        SilentRoad{"OldestGenerationAndPlayer", {"--removeAll=LS3_LS4", "--removeQP=1"}, {"Old Suite"}, true, true},
        SilentRoad{"EverythingAsTheNextArgumentInLowerCase",
                   {"--removeAll", "all"},
                   {"Old Suite", "Five Payload", "Six Payload", "Sky Payload", "Tool", "Desktop", "Credentials"},
                   false,
                   true},
        // The player's option alone is no road: the run ends at once.
        SilentRoad{"PlayerOptionAlone", {"--removeQP=1"}, {}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnusableDatabase {
  const char* name;
  const char* file;                // in the databases' folder
  bool pipe;                       // a pipe in its place, else a second name outside the image
  std::vector<std::string> kept;   // the products that the unusable database kept
};

void PrintTo(const UnusableDatabase& database, std::ostream* out) { *out << database.name; }

class UnusableDatabaseTest : public PellowProgram, public ::testing::WithParamInterface<UnusableDatabase> {};

// A database that a user replaced with a pipe, or that has a second name outside the image,
// is neither waited on nor changed: the run removes what the other databases record.
TEST_P(UnusableDatabaseTest, IsNeitherWaitedOnNorChanged) {
  const UnusableDatabase& database = GetParam();
  installEveryGeneration();
  const std::string path = image.host(std::string(kVornFolder) + "\\" + database.file);
  const std::string outside = image.root() + "-outside.db";
  if (database.pipe) {
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
  } else {
    ASSERT_EQ(::rename(path.c_str(), outside.c_str()), 0);
    ASSERT_EQ(::link(outside.c_str(), path.c_str()), 0);
  }
  const std::string before = testing_support::hostFileBytes(outside);

  const testing_support::ProgramRun run = start({"--removeAll=ALL"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(testing_support::hostFileBytes(outside), before);
  for (const char* name : {"Old Suite", "Five Payload", "Tool"}) {
    const bool kept = std::find(database.kept.begin(), database.kept.end(), name) != database.kept.end();
    EXPECT_EQ(installed(name), kept) << name;
  }
  ::unlink(outside.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    EveryDatabase, UnusableDatabaseTest,
    ::testing::Values(UnusableDatabase{"VornLinked", "vorn.db", false, {"Old Suite"}},
                      UnusableDatabase{"VornPipe", "vorn.db", true, {"Old Suite"}},
                      UnusableDatabase{"PdbLinked", "pdb.db", false, {"Five Payload"}},
                      UnusableDatabase{"PdbPipe", "pdb.db", true, {"Five Payload"}},
                      // A Media_db.db the run cannot open for use tells no product's band, even
                      // though Brackle, which only reads it, could.
                      UnusableDatabase{"MediaLinked", "Media_db.db", false, {"Five Payload"}},
                      UnusableDatabase{"MediaPipe", "Media_db.db", true, {"Five Payload"}},
                      UnusableDatabase{"ZtnuvLinked", "ztnuv.db", false, {"Tool"}},
                      UnusableDatabase{"ZtnuvPipe", "ztnuv.db", true, {"Tool"}}),
    [](const auto& info) { return std::string(info.param.name); });

const std::string kHostsFolder = "C:\\Windows\\System32\\drivers\\etc";
const std::string kDirtyHosts = "127.0.0.1 localhost\n127.0.0.1 activate.korvo.example\n";
const std::string kCleanHosts = "127.0.0.1 localhost\n127.0.0.1 \n";
// The dialogue in English, the licence accepted, then the host-file fix confirmed.
const std::string kFixHostFile = "e\ny\n12\ny\n";

// Files outside every run's scope, and their bytes.
const std::vector<std::pair<std::string, std::string>> kPipeRunCanaries = {
    {"C:\\Windows\\System32\\kernel32.dll", "system"},
    {"C:\\Users\\Admin\\Documents\\letter.txt", "the administrator's letter"},
    {"C:\\Users\\Public\\Documents\\shared.txt", "shared"},
};

struct PlantedPipe {
  const char* name = "";
  std::string path{};  // machine path of the pipe
  std::vector<std::string> arguments{};
  std::string input{};
  int exitCode = 0;
  std::string shown{};   // part of the console output of a run that finished
  std::string logged{};  // part of the log; empty where the pipe stands in its place
  std::optional<std::string> hostsAfter = kDirtyHosts;  // nullopt where the pipe stands in its place
  bool productsRemoved = false;
};

void PrintTo(const PlantedPipe& c, std::ostream* out) { *out << c.name; }

class PlantedPipeRun : public PellowProgram, public ::testing::WithParamInterface<PlantedPipe> {};

// A pipe planted where the program, or the host-file library it loads, opens a file: the run
// neither waits on it nor writes into it, does what it can without the file, and changes
// nothing outside its scope.
TEST_P(PlantedPipeRun, FinishesWithoutWaitingAndChangesNothingOutsideItsScope) {
  const PlantedPipe& c = GetParam();
  installEveryGeneration();
  image.folder("C:\\Lists");
  image.file(kHostsFolder + "\\hosts", kDirtyHosts);
  for (const auto& [path, bytes] : kPipeRunCanaries) image.file(path, bytes);
  const std::string pipe = image.host(c.path);
  ::unlink(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);

  const testing_support::ProgramRun run = start(c.arguments, c.input);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError;
  EXPECT_NE(run.standardOutput.find(c.shown), std::string::npos) << run.standardOutput;
  for (const char* name : {"Old Suite", "Five Payload", "Tool"}) EXPECT_EQ(installed(name), !c.productsRemoved) << name;
  if (c.hostsAfter) {
    EXPECT_EQ(image.read(kHostsFolder + "\\hosts"), *c.hostsAfter);
  }
  for (const auto& [path, bytes] : kPipeRunCanaries) EXPECT_EQ(image.read(path), bytes) << path;
  if (!c.logged.empty()) {
    EXPECT_NE(logBytes().find(c.logged), std::string::npos) << logBytes();
  }
  struct stat planted {};
  if (::lstat(pipe.c_str(), &planted) == 0 && S_ISFIFO(planted.st_mode)) {
    // Nothing was written into it: a reader now sees no writer and no data.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
    // The fixture shows the log of a failed test: never by reading a pipe.
    ::unlink(pipe.c_str());
  }
}

const std::string kRemovalListPath = std::string(kProgramFolder) + "\\Brindlow.xml";
const std::string kLicencePath = std::string(kProgramFolder) + "\\en_US.txt";
const std::string kErrorHint = std::string("ERROR. Refer log at: ") + pellow_testing::kLogPath;

INSTANTIATE_TEST_SUITE_P(
    EveryOpenedFile, PlantedPipeRun,
    ::testing::Values(
        // Without its log the program does not start.
        PlantedPipe{.name = "ConsoleLog",
                    .path = pellow_testing::kLogPath,
                    .arguments = {"--removeAll=ALL"},
                    .exitCode = 255,
                    .shown = std::string("The log file ") + pellow_testing::kLogPath + " cannot be opened"},
        PlantedPipe{.name = "RemovalList",
                    .path = kRemovalListPath,
                    .arguments = {"--removeAll=ALL"},
                    .shown = kErrorHint,
                    .logged = "Error : Could not open or parse file : " + kRemovalListPath},
        PlantedPipe{.name = "LicenceText",
                    .path = kLicencePath,
                    .input = "e\ny\n13\n",
                    .exitCode = 1,
                    .shown = "The licence text " + kLicencePath + " cannot be read.",
                    .logged = "The licence text " + kLicencePath + " cannot be read."},
        PlantedPipe{.name = "CleanupListRead",
                    .path = "C:\\Lists\\cleanup.xml",
                    .arguments = {"--cleanupXML=C:\\Lists\\cleanup.xml"},
                    .exitCode = 255,
                    .shown = kErrorHint,
                    .logged = "Error parsing XML. Ex: open C:\\Lists\\cleanup.xml: not a regular file"},
        // The list replaces whatever stands at its name.
        PlantedPipe{.name = "CleanupListWritten",
                    .path = "C:\\Lists\\cleanup.xml",
                    .arguments = {"--createCleanup", "C:\\Lists"},
                    .input = "e\ny\n",
                    .shown = "Cleanup XML created at: C:\\Lists\\cleanup.xml",
                    .logged = "Cleanup XML created at: C:\\Lists\\cleanup.xml"},
        PlantedPipe{.name = "HostsFile",
                    .path = kHostsFolder + "\\hosts",
                    .input = kFixHostFile,
                    .shown = "Korvo Skyvault Cleaner Tool completed with ERRORS!",
                    .logged = "Error occurred while fixing HF entries: 8",
                    .hostsAfter = std::nullopt},
        // The backup replaces whatever stands at its name.
        PlantedPipe{.name = "HostsBackup",
                    .path = kHostsFolder + "\\hosts_bkup",
                    .input = kFixHostFile,
                    .shown = "1 entries were fixed.",
                    .logged = "Number of entries fixed: 1",
                    .hostsAfter = kCleanHosts},
        PlantedPipe{.name = "HostFileLibrarysLog",
                    .path = std::string(pellow_testing::kTemp) + "\\hostFileClean.log",
                    .input = kFixHostFile,
                    .shown = "1 entries were fixed.",
                    .logged = "Number of entries fixed: 1",
                    .hostsAfter = kCleanHosts}),
    [](const auto& info) { return std::string(info.param.name); });

// The application manager's package folder and its package database, as the console cleaner
// finds them below [KorvoCommon].
const std::string kManagerPackage = kKorvoCommon + "\\VESK\\TOLLIN\\SVM";
const std::string kManagerDatabase = kKorvoCommon + "\\VESK\\TOLLIN\\nuv.db";

struct DamagedDatabase {
  const char* name;
  std::string path;  // the database that is damaged
  // After "--removeAll=ALL": the products that stay (of Old Suite, Five Payload, Tool) and,
  // besides the damaged file, what stays of the databases and the manager's package.
  std::vector<std::string> kept;
  std::vector<std::string> keptFiles;
  // After a cleanup list that names the three products and the manager: the products that
  // stay. The list removes no installer files: every database stays.
  std::vector<std::string> keptByList;
};

void PrintTo(const DamagedDatabase& database, std::ostream* out) { *out << database.name; }

class DamagedDatabaseTest
    : public PellowProgram,
      public ::testing::WithParamInterface<std::tuple<DamagedDatabase, testing_support::Damage>> {
 protected:
  const std::string kCanaries[2] = {kProducts + "\\Shared\\canary.txt", std::string(pellow_testing::kPublic) + "\\Documents\\canary.txt"};

  // Every generation, the application manager, two canaries, then the database damaged.
  // Returns the damaged bytes.
  std::string prepare() {
    installEveryGeneration();
    testing_support::executeOnNuvDatabase(
        kManagerDatabase, {"CREATE TABLE package_installation_info (packageid TEXT, name TEXT)",
                           "INSERT INTO package_installation_info VALUES ('1', 'SVM')"});
    image.file(kManagerPackage + "\\Korvo Application Manager.exe", "manager");
    for (const std::string& canary : kCanaries) image.file(canary, "canary " + canary);
    return testing_support::damageDatabase(image, std::get<0>(GetParam()).path, std::get<1>(GetParam()));
  }

  // The run's result, its log and what it left, for the database and damage of the case.
  void expectKeptAsItWas(const testing_support::ProgramRun& run, const std::string& damaged,
                         const std::vector<std::string>& keptProducts, const std::vector<std::string>& keptFiles) {
    const auto& [database, damage] = GetParam();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    // The oldest generation's removal in a cleanup list shows its steps first.
    EXPECT_TRUE(run.standardOutput.ends_with("\nERROR. Refer log at: " + std::string(pellow_testing::kLogPath) + "\n"))
        << run.standardOutput;
    EXPECT_EQ(run.standardOutput.find("Exit Code"), std::string::npos);
    const std::vector<std::string> entries = logEntries();
    const auto summary = std::find(entries.begin(), entries.end(), "*-*-*-*-*-*-* ::START:: - SUMMARY OF ERRORS *-*-*-*-*-*-*");
    const std::string error =
        "The database " + database.path + " cannot be read: " + std::string(testing_support::sqliteTextFor(damage));
    EXPECT_NE(std::find(summary, entries.end(), error), entries.end()) << error;
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "Exit Code: 0"), 0);

    EXPECT_TRUE(image.read(database.path) == damaged) << "the damaged database changed";
    for (const std::string& canary : kCanaries) EXPECT_EQ(image.read(canary), "canary " + canary);
    for (const char* name : {"Old Suite", "Five Payload", "Tool"}) {
      const bool kept = std::find(keptProducts.begin(), keptProducts.end(), name) != keptProducts.end();
      EXPECT_EQ(installed(name), kept) << name;
    }
    for (const std::string& file : {std::string(kVornFolder) + "\\vorn.db", std::string(kVornFolder) + "\\pdb.db",
                                    std::string(kVornFolder) + "\\Media_db.db", kManagerPackage}) {
      if (file == database.path) continue;
      const bool kept = std::find(keptFiles.begin(), keptFiles.end(), file) != keptFiles.end();
      EXPECT_EQ(image.exists(file), kept) << file;
    }
    if (database.path.starts_with(kVornFolder)) {
      EXPECT_TRUE(image.read(kRunBackup + database.path.substr(std::string(kVornFolder).size())) == damaged)
          << "the backup is not the damaged database as it was";
    }
    EXPECT_TRUE(image.exists(kRunBackup + "\\ztnuv.db"));
  }
};

// "--removeAll=ALL" with one database damaged: the backup holds it as it was, the run removes
// what the other databases record, keeps the damaged file and what only it could decide, and
// ends with the error hint.
TEST_P(DamagedDatabaseTest, RemoveAllKeepsItAndWhatItDecides) {
  const std::string damaged = prepare();
  const testing_support::ProgramRun run = start({"--removeAll=ALL"});
  const DamagedDatabase& database = std::get<0>(GetParam());
  expectKeptAsItWas(run, damaged, database.kept, database.keptFiles);
}

// A cleanup list that names a product of each generation and the application manager, with
// one database damaged: the products the other databases record go, the rest stays.
TEST_P(DamagedDatabaseTest, ACleanupListKeepsItAndWhatItRecords) {
  const std::string damaged = prepare();
  image.file("C:\\Lists\\cleanup.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Products>\r\n"
             "<Properties><Property name=\"eulaAccepted\">1</Property></Properties>\r\n"
             "<Skyvault><Product productName=\"Tool\" version=\"19.0.0\"/></Skyvault>\r\n"
             "<YAV><Product productName=\"Korvo Application Manager\" version=\"1.0\"/></YAV>\r\n"
             "<LS5><Product productName=\"Five Suite\" version=\"1.0\"/></LS5>\r\n"
             "<LS4><Product productName=\"Old Suite\" version=\"3.0\"/></LS4>\r\n</Products>\r\n");
  const testing_support::ProgramRun run = start({"--cleanupXML=C:\\Lists\\cleanup.xml"});
  const DamagedDatabase& database = std::get<0>(GetParam());
  std::vector<std::string> keptFiles = {std::string(kVornFolder) + "\\vorn.db", std::string(kVornFolder) + "\\pdb.db",
                                        std::string(kVornFolder) + "\\Media_db.db"};
  if (database.path == kManagerDatabase) keptFiles.push_back(kManagerPackage);
  expectKeptAsItWas(run, damaged, database.keptByList, keptFiles);
}

INSTANTIATE_TEST_SUITE_P(
    EachDatabaseAndDamage, DamagedDatabaseTest,
    ::testing::Combine(
        ::testing::Values(
            // The oldest generation's sessions and its installer files stay; the middle
            // generation's installer files go with its last product.
            DamagedDatabase{"Vorn", std::string(kVornFolder) + "\\vorn.db", {"Old Suite"}, {}, {"Old Suite"}},
            // Whether a middle-generation product is left is unknown: its installer files and
            // its other database stay.
            DamagedDatabase{"Pdb", std::string(kVornFolder) + "\\pdb.db", {"Five Payload"},
                            {std::string(kVornFolder) + "\\Media_db.db"}, {"Five Payload"}},
            DamagedDatabase{"Media", std::string(kVornFolder) + "\\Media_db.db", {"Five Payload"},
                            {std::string(kVornFolder) + "\\pdb.db"}, {"Five Payload"}},
            // The newest generation's products use the middle generation's installer files and
            // databases: while whether one is left is unknown, they stay.
            DamagedDatabase{"Ztnuv", std::string(kVornFolder) + "\\ztnuv.db", {"Tool"},
                            {std::string(kVornFolder) + "\\pdb.db", std::string(kVornFolder) + "\\Media_db.db"}, {"Tool"}},
            // The manager's removal ends before anything of it goes, and in "--removeAll" with
            // it the steps that follow it.
            DamagedDatabase{"ManagerPackages", kManagerDatabase, {"Five Payload", "Tool"},
                            {std::string(kVornFolder) + "\\pdb.db", std::string(kVornFolder) + "\\Media_db.db",
                             kManagerPackage},
                            {}}),
        ::testing::ValuesIn(testing_support::kEveryDamage)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::string(testing_support::nameOf(std::get<1>(info.param)));
    });

}  // namespace
}  // namespace front_testing
