#include "wintools/Brackle/Brackle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/UninstallOrder.h"
#include "installdb/vorni/UninstallOrderLine.h"
#include "platform/win/Text.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "installdb/vorni/VorniStatus.h"
#include "testing/ProcessRunner.h"
#include "testing/StartedProgram.h"

namespace brackle {
namespace {

using testing_support::ImageBuilder;
using testing_support::MediaFixture;
using testing_support::PdbFixture;

const char kCommonFiles[] = "C:\\Program Files (x86)\\Common Files";
const char kVornFolder[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn";
const char kPdb[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\pdb.db";
const char kMedia[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\Media_db.db";
const char kVorn[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn\\vorn.db";
const char kBackup[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\backup";

const std::string kSuite = "{5A5A5A5A-0000-0000-0000-000000000001}";
const std::string kA = "{AAAAAAAA-0000-0000-0000-000000000001}";
const std::string kB = "{BBBBBBBB-0000-0000-0000-000000000002}";
const std::string kLanguagePack = "{CCCCCCCC-0000-0000-0000-000000000003}";

class BrackleTest : public ::testing::Test {
 protected:
  ImageBuilder image{ImageBuilder::Os::Windows};

  void SetUp() override {
    image.setConfig("shell_folders", "csidl_43", kCommonFiles);
    image.folder(kVornFolder);
    testing_support::installBuiltProgram(image, "Brackle.exe", "C:\\Tools\\Brackle.exe");
  }

  static testing_support::StartedProgram brackle(const std::wstring& arguments) {
    return testing_support::startProgram(L"C:\\Tools\\Brackle.exe" + arguments);
  }

  // A suite with two independent payloads and a language pack of the first, each written in
  // both databases as the installers write them.
  void writeSuite(const std::vector<std::string>& extraPayloads = {}) {
    MediaFixture media(1, kVornFolder, VorniFlavour::Windows);
    PdbFixture pdb(1, kVornFolder);
    media.suite(kSuite);
    std::vector<std::string> payloads = {kA, kB, kLanguagePack};
    payloads.insert(payloads.end(), extraPayloads.begin(), extraPayloads.end());
    for (const std::string& id : payloads) {
      media.payload(id);
      media.suitePayload(kSuite, id);
      pdb.payload(id);
    }
    pdb.dependency(kLanguagePack, kA, kDependencyLoadLangPack);
  }

  std::string fileBytes(const char* machinePath) { return image.read(machinePath).value_or(""); }
};

// The lines the library gives for the same databases, computed in this process.
std::string libraryLines(const std::string& productID) {
  UninstallOrderBuilder builder(productID, VorniFlavour::Windows, true);
  std::vector<OrderEntry> order;
  EXPECT_TRUE(builder.computeOrder(order));
  EXPECT_EQ(builder.status(), kVorniOK) << productID;
  std::string lines;
  for (const OrderEntry& entry : order) {
    if (auto line = formatUninstallOrderLine(entry)) lines += *line;
  }
  return lines;
}

TEST_F(BrackleTest, ArgumentsGiveTheTextsAndExitCodesOfTheTool) {
  const std::wstring code38 = L"{" + std::wstring(36, L'A') + L"}";
  struct Case {
    std::wstring arguments;
    std::string output;
    int exitCode;
  } cases[] = {
      {L"", "Please provide korvocode and filename", -1},
      {L" " + code38 + L"A", "Invalid korvocode provided", -4},
      {L" " + std::wstring(400, L'9'), "Invalid korvocode provided", -4},
      {L" " + code38, "", 0},
      {L" \"\"", "", 0},
      // One byte each in the ANSI code page, so 38 of them still fit.
      {L" " + std::wstring(38, L'\u00e9'), "", 0},
      // The second argument (the file name of the usage text) is never read.
      {L" " + code38 + L" C:\\nowhere\\file.txt", "", 0},
  };
  for (const Case& c : cases) {
    const auto run = brackle(c.arguments);
    EXPECT_EQ(run.output, c.output) << winplat::wideToUtf8(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << winplat::wideToUtf8(c.arguments);
  }
}

TEST_F(BrackleTest, PrintsTheOrderLinesWithCrLfAndTheLanguagePackBeforeItsPayload) {
  writeSuite();
  const auto run = brackle(L" " + winplat::utf8ToWide(kSuite));
  EXPECT_EQ(run.exitCode, 0);
  const std::string packLine = kLanguagePack + "," + kA + "\r\n";
  const std::string aLine = kA + "," + kA + "\r\n";
  const std::string bLine = kB + "," + kB + "\r\n";
  EXPECT_EQ(run.output.size(), 3 * 79u);
  const auto pack = run.output.find(packLine);
  const auto a = run.output.find(aLine);
  ASSERT_NE(pack, std::string::npos);
  ASSERT_NE(a, std::string::npos);
  EXPECT_NE(run.output.find(bLine), std::string::npos);
  EXPECT_LT(pack, a);
  EXPECT_EQ(run.output, libraryLines(kSuite));
}

TEST_F(BrackleTest, SkipsIdsThatWouldBreakTheLineFormat) {
  writeSuite({"{DDDD,0000}", "{EEEE\r\n0000}"});
  const auto run = brackle(L" " + winplat::utf8ToWide(kSuite));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.size(), 3 * 79u) << run.output;
  EXPECT_EQ(run.output.find("DDDD"), std::string::npos);
  EXPECT_EQ(run.output.find("EEEE"), std::string::npos);
}

TEST_F(BrackleTest, OnlyReadsTheDatabases) {
  writeSuite();
  { testing_support::VornFixture vorn(2, kVornFolder); }
  const std::string pdbBefore = fileBytes(kPdb);
  const std::string mediaBefore = fileBytes(kMedia);
  const auto run = brackle(L" " + winplat::utf8ToWide(kSuite));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(run.output.empty());
  // No schema upgrade of the media database (the store knows version 1 only as its newest,
  // but an older payload file would be left as well), no backup of "vorn.db".
  EXPECT_EQ(fileBytes(kPdb), pdbBefore);
  EXPECT_EQ(fileBytes(kMedia), mediaBefore);
  EXPECT_FALSE(image.exists(kBackup));
}

TEST_F(BrackleTest, MissingOrDamagedDatabasesPrintNoOrder) {
  // Nothing there: an empty order, and nothing is created.
  auto run = brackle(L" " + winplat::utf8ToWide(kSuite));
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(image.exists(kMedia));
  EXPECT_FALSE(image.exists(kPdb));

  // A product the media database does not list.
  writeSuite();
  run = brackle(L" {00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.exitCode, 0);

  // A damaged payload database: no partial order, and a failing exit code so the caller
  // removes nothing.
  image.file(kPdb, std::string(4096, 'x'));
  run = brackle(L" " + winplat::utf8ToWide(kSuite));
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.exitCode, 0);
}

// Only a database file that does not exist is "no database": anything else at its path, a
// missing table or a lock another process holds gives no order and an exit code other than 0,
// and nothing changes.
TEST_F(BrackleTest, ADatabaseThatCannotBeUsedGivesNoOrder) {
  const struct Case {
    const char* name;
    const char* database;
    std::function<void()> spoil;
    int exitCode;
  } cases[] = {
      {"MediaIsAFolder", kMedia, [&] { testing_support::replaceByFolder(image, kMedia); }, kVorniNotOpen},
      {"PdbIsAPipe", kPdb, [&] { testing_support::replaceByPipe(image, kPdb); }, kVorniNotOpen},
      {"SuitePayloadsMissing", kMedia,
       [&] { testing_support::executeOnNuvDatabase(kMedia, {"DROP TABLE SuitePayloads"}); }, kVorniSQLiteError},
      {"DependenciesMissing", kPdb,
       [&] { testing_support::executeOnNuvDatabase(kPdb, {"DROP TABLE dependencies"}); }, kVorniSQLiteError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* database : {kPdb, kMedia}) std::filesystem::remove_all(image.host(database));
    writeSuite();
    c.spoil();
    const auto type = std::filesystem::symlink_status(image.host(c.database)).type();
    const auto run = brackle(L" " + winplat::utf8ToWide(kSuite));
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(std::filesystem::symlink_status(image.host(c.database)).type(), type);
  }
  for (const char* database : {kPdb, kMedia}) std::filesystem::remove_all(image.host(database));
  writeSuite();
  testing_support::DatabaseLock held(kPdb, testing_support::DatabaseLock::Kind::Exclusive);
  const auto run = brackle(L" " + winplat::utf8ToWide(kSuite));
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.exitCode, kVorniBusy);
}

// Databases behind a link on the way are not "no database": the store does not follow the
// link, and the order it cannot read is no empty order.
TEST_F(BrackleTest, DatabasesBehindALinkGiveNoOrder) {
  writeSuite();
  const std::string real = std::string(kCommonFiles) + "\\Korvo\\real";
  std::filesystem::rename(image.host(kVornFolder), image.host(real));
  std::filesystem::create_directory_symlink(image.host(real), image.host(kVornFolder));
  const auto run = brackle(L" " + winplat::utf8ToWide(kSuite));
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.exitCode, kVorniNotOpen);
}

// An order that does not reach standard output whole is no order: a caller that read the part
// written would take it for the whole.
TEST_F(BrackleTest, AnOrderThatCannotBeWrittenIsAFailure) {
  writeSuite();
  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  const testing_support::ProgramRun run = testing_support::runProgram(
      "/bin/sh", {"-c", "exec \"$0\" \"$1\" > /dev/full", image.host("C:\\Tools\\Brackle.exe"), kSuite}, options);
  EXPECT_EQ(run.exitCode, kExitOrderNotWritten) << run.standardError;
  EXPECT_NE(kExitOrderNotWritten, 0);
}

TEST_F(BrackleTest, TheOrderEqualsTheLibrarysOnGeneratedSuites) {
  for (int payloads : {12, 60, 200}) {
    for (const char* database : {kPdb, kMedia}) std::filesystem::remove(image.host(database));
    const testing_support::GeneratedSuite suite =
        testing_support::generateUninstallSuite(payloads, kVornFolder, VorniFlavour::Windows);
    const std::string expected = libraryLines(suite.productID);
    ASSERT_FALSE(expected.empty());
    const auto run = brackle(L" " + winplat::utf8ToWide(suite.productID));
    EXPECT_EQ(run.exitCode, 0) << payloads;
    EXPECT_EQ(run.output, expected) << payloads;
  }
}

}  // namespace
}  // namespace brackle
