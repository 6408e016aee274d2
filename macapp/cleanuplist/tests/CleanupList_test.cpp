// The cleanup list: what the writer lists from an image, the round trip through the reader
// (which engine gets which ID), the licence property and hostile lists, a missing pdb.db, and
// the file's owner as root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "macapp/cleanuplist/CreateCleanup.h"
#include "macapp/cleanuplist/OwnedFileWrite.h"
#include "macapp/cleanuplist/ParseCleanup.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/engine/family/tests/FamilyTestImage.h"
#include "testing/JournalEntries.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using family_testing::contains;
using family_testing::FamilyImage;
using testing_support::fixtureGuid;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The folder the writer is given. The fixture's constructor gives it owner 501 and group 20, so
// the tests can check that a written list carries exactly these IDs.
const std::string kDesktopFolder = "/Users/alice/Desktop";
// Both the writer and the reader tests use this path; `write` produces it and `run` overwrites it
// with the text under test.
const std::string kList = kDesktopFolder + "/cleanup.xml";

// Removes every comment marker, as an administrator who selects every product would.
std::string uncommentAll(std::string text) {
  // Every "<!--" is removed first, then every "-->", and only those exact markers. For example
  // "<!-- <Product/> -->" becomes " <Product/> ".
  for (const char* marker : {"<!--", "-->"}) {
    // The search restarts at 0 after each erase, because erasing shifts the text. The loop still
    // ends because each pass makes the text shorter by the marker's length.
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
      text.erase(at, std::string_view(marker).size());
    }
  }
  return text;
}

// Uncomments only the lines that contain `part`.
std::string uncommentLinesWith(const std::string& text, const std::string& part) {
  // Every line is emitted with a trailing "\n", the last one too, so "a\nb" comes back as
  // "a\nb\n". Empty input gives an empty result.
  std::string result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // This relies on the writer putting each `Product` on one line together with its comment
    // markers; otherwise only part of a comment would be opened.
    if (contains(line, part)) line = uncommentAll(line);
    result += line + "\n";
    start = end + 1;
  }
  return result;
}

// The (name, version) pairs of every group of an uncommented list, group by group.
std::map<std::string, Pairs> groupsOf(const std::string& uncommented) {
  // A list that does not parse yields an empty map, so a comparison with expected groups fails
  // visibly instead of crashing.
  const krvt::XmlRootNode root = krvt::XmlRootNode::parse(uncommented);
  std::map<std::string, Pairs> groups;
  if (!root) return groups;
  for (const pugi::xml_node group : root.element().children()) {
    // Comments, text and the `Properties` element are skipped, so only groups are counted. In
    // `NothingInstalled` that gives seven.
    if (group.type() != pugi::node_element || std::string_view(group.name()) == "Properties") continue;
    // `operator[]` creates the entry even for a group without products. That is why an empty `YAV`
    // compares equal to `Pairs{}`.
    Pairs& pairs = groups[group.name()];
    for (const pugi::xml_node product : group.children("Product")) {
      // A missing attribute reads as "". A product whose version is NULL therefore shows up as
      // ("No Version", "").
      pairs.emplace_back(product.attribute("productName").value(), product.attribute("version").value());
    }
  }
  return groups;
}

// Stands in for the real clean-ups. Each call is appended to `calls` in the order the reader makes
// it, so the tests can check both which engine receives which ID and the order across groups.
class RecordingEngines : public CleanupEngines {
 public:
  bool cleanupLS3_LS4(krvt::RunLedger&, std::string_view id, const krvt::XmlRootNode&) override {
    return record("LS3_LS4", id);
  }
  bool cleanupLS5(krvt::RunLedger&, std::string_view id, const krvt::XmlRootNode&) override {
    return record("LS5", id);
  }
  bool cleanupZT(krvt::RunLedger&, std::string_view id, const krvt::XmlRootNode&) override { return record("ZT", id); }
  bool cleanupSVM(krvt::RunLedger&) override { return record("SVM", ""); }
  // `record` runs first and always returns true, so the call is logged even when `kvqResult` makes
  // the engine report failure.
  bool cleanupKVQ(krvt::RunLedger&) override { return record("KVQ", "") && kvqResult; }
  bool cleanupRUZ(krvt::RunLedger&) override { return record("RUZ", ""); }

  std::vector<std::string> calls;
  // Set to false by a test to make the `KorvoSkyvault` clean-up report failure, the way one kept
  // for want of a backup does.
  bool kvqResult = true;

 private:
  bool record(std::string_view engine, std::string_view id) {
    // With an empty ID only the engine's name is stored ("SVM"). Otherwise a space and the ID
    // follow ("LS5 <id>").
    calls.push_back(std::string(engine) + (id.empty() ? "" : " " + std::string(id)));
    return true;
  }
};

// Every row gets the same family, install state and time. `%q` passes each value as a quoted
// value, so names containing an apostrophe stay intact.
void insertPayload(testing_support::PdbFixture& pdb, const std::string& id, const std::string& name,
                   const std::optional<std::string>& version) {
  if (version) {
    pdb.exec(
        "INSERT INTO payloads (PayloadID, productFamily, productName, version, signature, installState, "
        "installTime) VALUES ('%q', 'Family', '%q', '%q', 's', 2, 100)",
        id.c_str(), name.c_str(), version->c_str());
  } else {
    // Without a version the row leaves out both the version and the signature columns.
    pdb.exec(
        "INSERT INTO payloads (PayloadID, productFamily, productName, installState, installTime) "
        "VALUES ('%q', 'Family', '%q', 2, 100)",
        id.c_str(), name.c_str());
  }
}

// The writer's image: every group has products, with the cases that must not be listed.
class CleanupListTest : public ::testing::Test {
 protected:
  // These IDs are the ones `WriterListsEveryGroup` and `PlantedLinksAreNeitherFollowedNorChowned`
  // expect on the written list.
  CleanupListTest() { family_.image().owner(kDesktopFolder, 501, 20); }
  // `CreateCleanup`'s settings are class-wide. Resetting them here keeps one test's log path or
  // folder from reaching the next test.
  ~CleanupListTest() override { CreateCleanup::resetSettings(); }

  // The same `n` always gives the same ID, so expectations can name products by their index. The
  // bands in `installDatabases` are products 1 to 7.
  static std::string product(int n) { return fixtureGuid('P', n); }

  // The family image comes first, then the databases that describe it.
  void installEverything() {
    family_.installFamily();
    installDatabases();
  }

  // Products of every generation in vorn.db, pdb.db, Media_db.db and ztnuv.db.
  void installDatabases() {
    {
      testing_support::PdbFixture pdb;
      testing_support::MediaFixture media;
      // The second value of each pair goes into the media database as the DEVersion, not into
      // pdb.db. Every payload is inserted with version "1.0", which is why the written list shows
      // "1.0" for all of them. "Band Six" appears in no expected group.
      const std::vector<std::pair<std::string, std::optional<std::string>>> bands = {
          {"LS5 Product", "5"},    {"LS6 Product", "6.0"}, {"SV Product", "7.0"},         {"SV14 Product", "8.0"},
          {"SV15 Product", "9.0"}, {"Band Six", "6"},      {"No Media Row", std::nullopt}};
      for (std::size_t i = 0; i < bands.size(); ++i) {
        const std::string id = product(static_cast<int>(i) + 1);
        insertPayload(pdb, id, bands[i].first, "1.0");
        pdb.userAction(id);
        // A band without a DEVersion ("No Media Row") gets no media rows at all. It still ends up
        // in the `LS5` group.
        if (bands[i].second) {
          media.suite(id, bands[i].first);
          media.payloadData(id, 0, "DEVersion", *bands[i].second);
        }
      }
      // A language pack of the first product is not listed.
      insertPayload(pdb, product(20), "Language Pack", "1.0");
      pdb.userAction(product(20));
      pdb.dependency(product(20), product(1), 7);
      // A product whose version is NULL.
      insertPayload(pdb, product(21), "No Version", std::nullopt);
      pdb.userAction(product(21));
    }
    {
      testing_support::VornFixture vorn;
      // Only the collections with `setupVersion` data (c1 "2.1" and c2 "1.x") are expected in the
      // list. "Unversioned Session", whose collection c3 has none, is absent from both `LS3` and
      // `LS4`.
      vorn.payload(fixtureGuid('V', 1), "Old Four", "2.0");
      vorn.payload(fixtureGuid('V', 2), "Old Three", "1.0");
      vorn.payload(fixtureGuid('V', 3), "Unversioned Session", "1.0");
      vorn.collection("c1", fixtureGuid('V', 1));
      vorn.collection("c2", fixtureGuid('V', 2));
      vorn.collection("c3", fixtureGuid('V', 3));
      vorn.collectionData("c1", 5, "setupVersion", "2.1");
      vorn.collectionData("c2", 5, "setupVersion", "1.x");
    }
    // Only ZETA has a "Name" meta row. It is listed as "Zeta" 3.0 under `Skyvault`, while NONAME
    // appears nowhere.
    const testing_support::NuvProduct zeta{"ZETA", "3.0"};
    const testing_support::NuvProduct nameless{"NONAME", "1.0"};
    testing_support::NuvDatabaseContent content;
    content.product(zeta).meta(zeta, "Name", "Zeta").product(nameless);
    content.write();
  }

  // Writes the list; returns the log.
  std::string write(bool expectWritten = true) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Both streams are captured: stdout holds the line for the user and is kept in `stdout_`,
    // while stderr is the log that is returned.
    CreateCleanup writer(kDesktopFolder);
    EXPECT_EQ(writer.createCleanupXML(), expectWritten);
    stdout_ = ::testing::internal::GetCapturedStdout();
    return ::testing::internal::GetCapturedStderr();
  }

  // Gives "" when no list exists, so a comparison with an expected list fails rather than
  // throwing.
  std::string listText() { return family_.image().read(kList).value_or(""); }

  // Runs the reader on `text` with the recording engines; returns the log.
  std::string run(const std::string& text, bool expectSuccess) {
    // Each call overwrites the list with `text`. The recorded calls keep accumulating, which is
    // why tests that run more than once clear `engines_.calls` first.
    family_.image().file(kList, text);
    ::testing::internal::CaptureStderr();
    // Passing `&engines_` keeps the real clean-ups from running; only their calls are recorded.
    ParseCleanup reader(kList, &engines_);
    EXPECT_EQ(reader.runCleanup(), expectSuccess);
    return ::testing::internal::GetCapturedStderr();
  }

  FamilyImage family_;
  RecordingEngines engines_;
  std::string stdout_;
};

TEST_F(CleanupListTest, WriterListsEveryGroup) {
  installEverything();
  const std::string log = write();
  EXPECT_EQ(stdout_, "Cleanup XML created at: " + kList + "\n");
  EXPECT_TRUE(contains(log, "Cleanup XML created at: " + kList));
  EXPECT_FALSE(contains(log, "No LS3, LS4"));
  EXPECT_TRUE(contains(log, "SV14: SV14 Product 1.0"));
  // Untouched, the list is valid XML with seven empty groups in the format's order.
  const krvt::XmlRootNode untouched = krvt::XmlRootNode::parse(listText());
  ASSERT_TRUE(untouched);
  std::vector<std::string> children;
  for (const pugi::xml_node child : untouched.element().children()) {
    if (child.type() == pugi::node_element) children.emplace_back(child.name());
  }
  EXPECT_EQ(children, (std::vector<std::string>{"Properties", "Skyvault", "YAV", "KorvoIdCredentials", "LS6", "LS5",
                                                "LS4", "LS3"}));
  EXPECT_TRUE(untouched.element().select_nodes("//Product").empty());

  std::map<std::string, Pairs> groups = groupsOf(uncommentAll(listText()));
  // The pseudo entry "KorvoSkyvault" 2.0 comes first, then the SV bands from pdb.db, then "Zeta"
  // 3.0 from ztnuv.db.
  EXPECT_EQ(groups["Skyvault"], (Pairs{{"KorvoSkyvault", "2.0"},
                                       {"SV Product", "1.0"},
                                       {"SV14 Product", "1.0"},
                                       {"SV15 Product", "1.0"},
                                       {"Zeta", "3.0"}}));
  EXPECT_EQ(groups["YAV"], Pairs{});
  EXPECT_EQ(groups["KorvoIdCredentials"], (Pairs{{"Korvo Id Credentials", "1.0"}}));
  EXPECT_EQ(groups["LS6"], (Pairs{{"LS6 Product", "1.0"}}));
  // Products 20 and 6 are missing here: the language pack and "Band Six" are not listed.
  EXPECT_EQ(groups["LS5"], (Pairs{{"LS5 Product", "1.0"}, {"No Media Row", "1.0"}, {"No Version", ""}}));
  EXPECT_EQ(groups["LS4"], (Pairs{{"Old Four", "2.0"}}));
  EXPECT_EQ(groups["LS3"], (Pairs{{"Old Three", "1.0"}}));
  // The list belongs to the folder's owner.
  struct stat status {};
  // `lstat` is used so that a link left at the list's name would be seen as a link rather than
  // followed. Masking with 07777 compares only the permission bits against 0644.
  ASSERT_EQ(::lstat(family_.image().host(kList).c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 501u);
  EXPECT_EQ(status.st_gid, 20u);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(CleanupListTest, NothingInstalled) {
  // With no databases installed the writer still succeeds. It logs the hint, and the list holds
  // the licence property "1" and seven empty groups.
  const std::string log = write();
  EXPECT_TRUE(contains(log, "No LS3, LS4, LS5-LS5.5, LS6 or Skyvault product was found installed"));
  EXPECT_TRUE(contains(stdout_, "Cleanup XML created at: "));
  const krvt::XmlRootNode root = krvt::XmlRootNode::parse(listText());
  ASSERT_TRUE(root);
  EXPECT_EQ(std::string(root.element().child("Properties").child("Property").child_value()), "1");
  EXPECT_EQ(groupsOf(uncommentAll(listText())).size(), 7u);
}

TEST_F(CleanupListTest, ManagerWithoutDesktopApplication) {
  struct Case {
    const char* name;
    std::string path;
  };
  // The cases share one image, so the manager file from the first case is still there when the
  // detection plug-in case runs.
  for (const Case& c : {Case{"manager", family_testing::kManager + "/SVM"},
                        Case{"detection plug-in", "/Library/Internet Plug-Ins/KorvoYAVDetect.plugin/x"}}) {
    SCOPED_TRACE(c.name);
    family_.image().file(c.path, "x");
    write();
    EXPECT_EQ(groupsOf(uncommentAll(listText()))["YAV"], (Pairs{{"KorvoApplicationManager", "1.0"}}));
  }
}

TEST_F(CleanupListTest, RoundTripGivesEachEngineItsId) {
  installEverything();
  write();
  // The uncommented list is run as a whole. The expected calls trace this path: `LS3` gives c2 and
  // `LS4` gives c1. `LS5` gives products 1 and 7; "No Version" is not found. `LS6` gives 2, and
  // `Skyvault` gives KVQ, then 3, 4 and 5. "Zeta" is not found in pdb.db but does not fail the
  // run, because it is a `Skyvault` entry. `KorvoIdCredentials` gives RUZ, and ztnuv.db finally
  // gives ZT with code "ZETA" plus "-" plus "3_0".
  const std::string log = run(uncommentAll(listText()), true);
  // Groups are read LS3, LS4, then LS5, LS6, YAV, Skyvault, KorvoIdCredentials, then Skyvault
  // again through ztnuv.db. The product with a NULL version is listed with an empty one, which
  // pdb.db does not match.
  EXPECT_EQ(engines_.calls,
            (std::vector<std::string>{"LS3_LS4 c2", "LS3_LS4 c1", "LS5 " + product(1), "LS5 " + product(7),
                                      "LS5 " + product(2), "KVQ", "LS5 " + product(3), "LS5 " + product(4),
                                      "LS5 " + product(5), "RUZ", "ZT ZETA-3_0"}));
  EXPECT_TRUE(contains(log, "Not found  Product:No Version Version: Error=8"));
  EXPECT_TRUE(contains(log, "Not found  Product:Zeta Version:3.0 Error=8"));
  // The five `Skyvault` entries; the trailing "u" is written by the log format itself.
  EXPECT_TRUE(contains(log, "Kvq count =5u"));
}

// Names that XML or a comment cannot hold as they are survive the round trip exactly.
TEST_F(CleanupListTest, HostileNamesRoundTrip) {
  // "--" inside a name and a "-" right before a closing "-->" are what an XML comment cannot hold.
  // "&", "<" and the quotes are what an XML attribute cannot hold unescaped.
  const std::vector<std::pair<std::string, std::string>> names = {{"A & B", "1.0"},     {"Say \"hi\"", "1.0"},
                                                                  {"<Tag>", "1.0"},     {"Dash -- dash", "1.0-"},
                                                                  {"Trailing-", "2.0"}, {"Quote's", "1.0"}};
  {
    testing_support::PdbFixture pdb;
    for (std::size_t i = 0; i < names.size(); ++i) {
      insertPayload(pdb, product(static_cast<int>(i) + 1), names[i].first, names[i].second);
      pdb.userAction(product(static_cast<int>(i) + 1));
    }
    // A control character XML cannot carry: skipped, never a broken list.
    insertPayload(pdb, product(30), std::string("Bell\x07"), "1.0");
    pdb.userAction(product(30));
  }
  const std::string log = write();
  EXPECT_TRUE(contains(log, "Skipping a product whose name or version XML cannot carry"));
  ASSERT_TRUE(krvt::XmlRootNode::parse(listText()));
  Pairs expected(names.begin(), names.end());
  // These names have no media rows, so they land in `LS5` in insertion order, like "No Media Row"
  // does.
  EXPECT_EQ(groupsOf(uncommentAll(listText()))["LS5"], expected);
  // And the reader finds each of them in pdb.db.
  run(uncommentAll(listText()), true);
  std::vector<std::string> expectedCalls;
  for (std::size_t i = 0; i < names.size(); ++i) expectedCalls.push_back("LS5 " + product(static_cast<int>(i) + 1));
  // Product 30 is absent, so nothing skipped by the writer is looked up by the reader.
  EXPECT_EQ(engines_.calls, expectedCalls);
}

TEST_F(CleanupListTest, LicenceProperty) {
  struct Case {
    const char* name;
    std::string properties;
    bool runs;
  };
  // Only a `Property` named exactly "eulaAccepted" with text exactly "1" counts. A leading blank
  // or a different case is refused. Any one matching property is enough, even after a "0".
  const Case cases[] = {
      {"accepted", "<Property name=\"eulaAccepted\">1</Property>", true},
      {"missing", "", false},
      {"zero", "<Property name=\"eulaAccepted\">0</Property>", false},
      {"blank before", "<Property name=\"eulaAccepted\"> 1</Property>", false},
      {"other case", "<Property name=\"EulaAccepted\">1</Property>", false},
      {"second valid", "<Property name=\"eulaAccepted\">0</Property><Property name=\"eulaAccepted\">1</Property>",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engines_.calls.clear();
    const std::string log =
        run("<Products><Properties>" + c.properties +
                "</Properties><YAV><Product productName=\"korvoapplicationmanager\" version=\"1.0\"/></YAV></Products>",
            c.runs);
    // The lower-case pseudo name still reaches the SVM clean-up, because names are compared
    // without case. A refused licence calls no engine at all.
    EXPECT_EQ(engines_.calls, c.runs ? std::vector<std::string>{"SVM"} : std::vector<std::string>{});
    EXPECT_EQ(contains(log, "ERROR: EULA has not been accepted, cannot continue"), !c.runs);
  }
}

TEST_F(CleanupListTest, BadListsRemoveNothingTheyDoNotName) {
  const std::string accepted = "<Properties><Property name=\"eulaAccepted\">1</Property></Properties>";
  struct Case {
    const char* name;
    std::string text;
    bool success;
    std::vector<std::string> calls;
    std::string logLine;
  };
  // The document type is refused before parsing, so its entity is never read. An undefined entity
  // and a bare "&" fail the parse. In each case the reader holds no list and `runCleanup` returns
  // false.
  const Case cases[] = {
      {"not XML", "this is no list", false, {}, "is not well-formed XML"},
      {"unclosed", "<Products>" + accepted + "<LS5>", false, {}, "is not well-formed XML"},
      {"document type with entity",
       "<!DOCTYPE Products [<!ENTITY x SYSTEM \"file:///etc/master.passwd\">]><Products>" + accepted +
           "<YAV><Product productName=\"&x;\" version=\"1\"/></YAV></Products>",
       false,
       {},
       "declares a document type"},
      {"undefined entity",
       "<Products>" + accepted + "<YAV><Product productName=\"&x;\" version=\"1\"/></YAV></Products>",
       false,
       {},
       "is not well-formed XML"},
      {"bare ampersand",
       "<Products>" + accepted + "<YAV><Product productName=\"A & B\" version=\"1\"/></YAV></Products>",
       false,
       {},
       "is not well-formed XML"},
      {"unknown group",
       "<Products>" + accepted + "<LS7><Product productName=\"KorvoSkyvault\" version=\"2.0\"/></LS7><YAV/></Products>",
       true,
       {},
       "Ignoring unknown group 'LS7' in the cleanup list"},
      {"attribute missing",
       "<Products>" + accepted +
           "<Skyvault><Product productName=\"KorvoSkyvault\"/></Skyvault><LS3><Product "
           "version=\"1\"/></LS3></Products>",
       true,
       {},
       "Checking for  Product:KorvoSkyvault Version: "},
      {"pseudo names in any group and case",
       "<Products>" + accepted +
           "<LS5><Product productName=\"KORVOSKYVAULT\" version=\"x\"/></LS5>"
           "<LS6><Product productName=\"korvo id credentials\" version=\"x\"/></LS6></Products>",
       true,
       {"KVQ", "RUZ"},
       "productNodesCount  =2u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engines_.calls.clear();
    const std::string log = run(c.text, c.success);
    EXPECT_EQ(engines_.calls, c.calls);
    EXPECT_TRUE(contains(log, c.logLine)) << log;
  }
}

// The product removal list is the run's input as much as the cleanup list: without a usable
// one nothing runs and the run fails.
TEST_F(CleanupListTest, AnUnusableRemovalListRunsNothing) {
  // Each of the four texts replaces the bundle's removal list. The reader logs it once, at
  // construction, and `runCleanup` stops before the licence check, so even a valid pseudo entry
  // calls nothing.
  const std::string removalList = family_.bundlePath() + "/Contents/Resources/Brindlow.xml";
  for (const char* text : {"", "this is no list", "<Products/>", "<Other><Product/></Other>"}) {
    SCOPED_TRACE(text);
    family_.image().file(removalList, text);
    engines_.calls.clear();
    const std::string log =
        run("<Products><Properties><Property name=\"eulaAccepted\">1</Property></Properties><YAV><Product "
            "productName=\"KorvoApplicationManager\" version=\"1.0\"/></YAV></Products>",
            false);
    EXPECT_TRUE(engines_.calls.empty());
    EXPECT_TRUE(contains(log, "ERROR: The product removal list '" + removalList + "' cannot be used")) << log;
  }
}

// The desktop application's clean-up that kept its file-sync component for want of a backup
// makes the run fail; the entries after it are still handled.
TEST_F(CleanupListTest, ADesktopCleanupWithoutBackupFailsTheRun) {
  // Entries are handled in the order `YAV`, `Skyvault`, `KorvoIdCredentials`, so SVM comes before
  // the failing KVQ and RUZ after it.
  engines_.kvqResult = false;
  run("<Products><Properties><Property name=\"eulaAccepted\">1</Property></Properties><YAV><Product "
      "productName=\"KorvoApplicationManager\" version=\"1.0\"/></YAV><Skyvault><Product "
      "productName=\"KorvoSkyvault\" version=\"2.0\"/></Skyvault><KorvoIdCredentials><Product "
      "productName=\"Korvo Id Credentials\" version=\"1.0\"/></KorvoIdCredentials></Products>",
      false);
  EXPECT_EQ(engines_.calls, (std::vector<std::string>{"SVM", "KVQ", "RUZ"}));
}

// Without pdb.db every entry is still handled; the ones that needed it make the run fail.
TEST_F(CleanupListTest, WithoutPdbEveryEntryIsHandled) {
  const testing_support::NuvProduct zeta{"ZETA", "3.0"};
  // Two rows with the same code and version but a different third field both carry the name
  // "Zeta". Each gets its own ZT call with the same match name, "ZETA-3_0".
  const testing_support::NuvProduct zeta32{"ZETA", "3.0", "32Bit"};
  testing_support::NuvDatabaseContent content;
  content.product(zeta).meta(zeta, "Name", "Zeta").product(zeta32).meta(zeta32, "Name", "Zeta");
  content.write();
  const std::string accepted = "<Properties><Property name=\"eulaAccepted\">1</Property></Properties>";
  // No pdb.db is created here. "Gone" in `LS5` is logged as not found and makes the run return
  // false. The `Skyvault` "Zeta" entry does not, since ztnuv.db still serves it.
  const std::string log =
      run("<Products>" + accepted +
              "<Skyvault><Product productName=\"Zeta\" version=\"3.0\"/></Skyvault>"
              "<YAV><Product productName=\"KorvoApplicationManager\" version=\"1.0\"/></YAV>"
              "<KorvoIdCredentials><Product productName=\"Korvo Id Credentials\" version=\"1.0\"/></KorvoIdCredentials>"
              "<LS5><Product productName=\"Gone\" version=\"1.0\"/></LS5></Products>",
          false);
  EXPECT_TRUE(contains(log, "Not found  Product:Gone Version:1.0 Error="));
  // Both processor families of the newest-generation product are cleaned.
  EXPECT_EQ(engines_.calls, (std::vector<std::string>{"SVM", "RUZ", "ZT ZETA-3_0", "ZT ZETA-3_0"}));

  // Only newest-generation entries: nothing needed pdb.db.
  engines_.calls.clear();
  // The ztnuv.db rows written above are still present for this second run. With only a `Skyvault`
  // entry, nothing fails for want of pdb.db, so the run succeeds.
  run("<Products>" + accepted + "<Skyvault><Product productName=\"Zeta\" version=\"3.0\"/></Skyvault></Products>",
      true);
  EXPECT_EQ(engines_.calls, (std::vector<std::string>{"ZT ZETA-3_0", "ZT ZETA-3_0"}));
}

// A payload with its suite's name and version, listed first, is not the product.
TEST_F(CleanupListTest, ReaderTakesTheListedProduct) {
  {
    testing_support::PdbFixture pdb;
    // Product 2 comes first but has no user action, so the query's `user_actions` filter skips it
    // and product 1 is the one matched.
    insertPayload(pdb, product(2), "Suite", "1.0");
    insertPayload(pdb, product(1), "Suite", "1.0");
    pdb.userAction(product(1));
  }
  // An `LS6` entry goes through the same pdb.db lookup and the same engine as `LS5`.
  run("<Products><Properties><Property name=\"eulaAccepted\">1</Property></Properties>"
      "<LS6><Product productName=\"Suite\" version=\"1.0\"/></LS6></Products>",
      true);
  EXPECT_EQ(engines_.calls, std::vector<std::string>{"LS5 " + product(1)});
}

TEST_F(CleanupListTest, PlantedLinksAreNeitherFollowedNorChowned) {
  // The target is a file outside the folder owned by uid 0. The list's name is made a link to it
  // before the writer runs.
  family_.image().file("/private/etc/sudoers", "root ALL");
  family_.image().link(kList, "/private/etc/sudoers");
  write();
  // The link is replaced by a fresh regular file owned by 501. The target's content and owner are
  // unchanged.
  EXPECT_EQ(family_.image().read("/private/etc/sudoers"), std::string("root ALL"));
  struct stat status {};
  // `stat` follows to the target to check its owner, while `lstat` on the list checks the name
  // itself.
  ASSERT_EQ(::stat(family_.image().host("/private/etc/sudoers").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
  ASSERT_EQ(::lstat(family_.image().host(kList).c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_uid, 501u);

  // chownToParentOwner on its own: a link or a file with a second hard link is refused.
  family_.image().link(kDesktopFolder + "/linked.xml", "/private/etc/sudoers");
  EXPECT_FALSE(chownToParentOwner(kDesktopFolder + "/linked.xml"));
  // A second hard link to the uid-0 file inside the folder. Its link count of two is what makes
  // `chownToParentOwner` refuse it.
  ASSERT_EQ(::link(family_.image().host("/private/etc/sudoers").c_str(),
                   family_.image().host(kDesktopFolder + "/hard.xml").c_str()),
            0);
  EXPECT_FALSE(chownToParentOwner(kDesktopFolder + "/hard.xml"));
  ASSERT_EQ(::stat(family_.image().host("/private/etc/sudoers").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
  family_.image().file(kDesktopFolder + "/plain.xml", "x");
  // A plain regular file with a single link is given the folder's owner.
  EXPECT_TRUE(chownToParentOwner(kDesktopFolder + "/plain.xml"));
}

// A database that is there and cannot be read would leave its products out of the list: no list
// is written, the previous one stays, and the run ends with the error hint.
TEST_F(CleanupListTest, ADatabaseThatCannotBeReadWritesNoList) {
  using testing_support::DatabaseLock;
  struct Case {
    const char* what;
    std::string database;
    std::vector<std::string> damage;  // statements run on the database
    bool held = false;                // another process holds it for the whole run
  };
  // Each damage case swaps a table for one without the columns the writer reads. The `held` case
  // keeps an exclusive lock on pdb.db for the whole write.
  const std::vector<Case> cases = {
      {"names of middle products", testing_support::kPdbDatabase,
       {"DROP TABLE payloads", "CREATE TABLE payloads (PayloadID TEXT)"}},
      {"editions of middle products", testing_support::kMediaDatabase,
       {"DROP TABLE PayloadData", "CREATE TABLE PayloadData (note TEXT)"}},
      {"setup versions of sessions", testing_support::kVornDatabase,
       {"DROP TABLE collection_data", "CREATE TABLE collection_data (note TEXT)"}},
      {"names of newest products", testing_support::kNuvDatabasePath,
       {"DROP TABLE product_installation_meta_info", "CREATE TABLE product_installation_meta_info (note TEXT)"}},
      {"held payload database", testing_support::kPdbDatabase, {}, true},
  };
  CreateCleanup::setLogFilePath("/Users/alice/Library/Logs/cleaner.log");
  family_.installFamily();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* database : {testing_support::kVornDatabase, testing_support::kPdbDatabase,
                                 testing_support::kMediaDatabase, testing_support::kNuvDatabasePath}) {
      // All four databases are removed and reinstalled for every case, so damage from the previous
      // case does not carry over.
      std::filesystem::remove(family_.image().host(database));
    }
    installDatabases();
    if (!c.damage.empty()) testing_support::executeOnNuvDatabase(c.database, c.damage);
    // The previous list must survive a refused write byte for byte; the check at the end of the
    // loop compares against this text.
    family_.image().file(kList, "old list");
    const std::size_t beeps = testing_support::journalDetails("beep").size();
    // The lock lives in the loop body, so it is released before the next case starts.
    std::optional<DatabaseLock> lock;
    if (c.held) lock.emplace(c.database, DatabaseLock::Kind::Exclusive);
    const std::string log = write(false);
    EXPECT_TRUE(contains(log, "ERROR: The database " + c.database + " cannot be read")) << log;
    EXPECT_TRUE(contains(log, "ERROR: The cleanup list '" + kList + "' is not written")) << log;
    EXPECT_FALSE(contains(log, "Cleanup XML created at")) << log;
    // The hint names the log path set at the top of the test. It goes to stdout, while the details
    // go to the log.
    EXPECT_EQ(stdout_, "ERROR. Refer log at: /Users/alice/Library/Logs/cleaner.log\n");
    // Exactly one beep is recorded per failed write, counted against the total taken before the
    // write.
    EXPECT_EQ(testing_support::journalDetails("beep").size(), beeps + 1);
    EXPECT_EQ(listText(), "old list");
  }
}

// A list that cannot be written says so and leaves the previous list as it was.
TEST_F(CleanupListTest, FailedWriteKeepsTheOldListAndGivesTheHint) {
  CreateCleanup::setLogFilePath("/Users/alice/Library/Logs/cleaner.log");
  family_.image().file("/Users/alice/Elsewhere/cleanup.xml", "old list");
  family_.image().owner("/Users/alice/Elsewhere", 501, 20);
  // The Desktop folder is replaced by a link to another folder owned by the same user. The writer
  // must refuse to write through that link.
  ASSERT_EQ(::rmdir(family_.image().host(kDesktopFolder).c_str()), 0);
  family_.image().link(kDesktopFolder, "/Users/alice/Elsewhere");
  const std::string log = write(false);
  EXPECT_TRUE(contains(log, "ERROR: Failed to write the cleanup list '" + kList + "'"));
  EXPECT_EQ(stdout_, "ERROR. Refer log at: /Users/alice/Library/Logs/cleaner.log\n");
  EXPECT_EQ(testing_support::journalDetails("beep").size(), 1u);
  // The list in the folder the link pointed to keeps its old text.
  EXPECT_EQ(family_.image().read("/Users/alice/Elsewhere/cleanup.xml"), std::string("old list"));

  // A writable folder: the old list is replaced as a whole.
  family_.image().file(kDesktopFolder + "2/cleanup.xml", "old list");
  ::testing::internal::CaptureStdout();
  // This folder has an old list that is not XML. Reading the result as XML afterwards shows the
  // whole file was replaced, not appended to.
  CreateCleanup writer(kDesktopFolder + "2");
  EXPECT_TRUE(writer.createCleanupXML());
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(krvt::XmlRootNode::read(kDesktopFolder + "2/cleanup.xml"));
}

// The administrator's road with the real clean-ups: a list written from the machine, two lines
// uncommented, and exactly those two products gone.
TEST(CleanupListEndToEnd, OnlyTheUncommentedProductsAreRemoved) {
  // Two products of the newest generation. Their codes "ZETA" and "ETA" in ztnuv.db are paired by
  // name, each with its own install folder.
  FamilyImage family({{"Zeta", "3.0", {"[INSTALLDIR]/Zeta.app"}, {}}, {"Eta", "1.0", {"[INSTALLDIR]/Eta.app"}, {}}});
  family.installFamily();
  family.image().owner(kDesktopFolder, 501, 20);
  testing_support::NuvDatabaseContent content;
  for (const char* name : {"Zeta", "Eta"}) {
    const testing_support::NuvProduct product{std::string(name) == "Zeta" ? "ZETA" : "ETA",
                                              std::string(name) == "Zeta" ? "3.0" : "1.0"};
    const std::string folder = std::string("/Applications/") + name;
    family.image().file(folder + "/" + name + ".app/x", "x");
    content.product(product).meta(product, "Name", name).meta(product, "InstallDir", folder);
  }
  content.write();

  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(CreateCleanup(kDesktopFolder).createCleanupXML());
  ::testing::internal::GetCapturedStdout();
  std::string list = family.image().read(kList).value_or("");
  // Only the credentials line and the Zeta line are opened; every other product stays commented
  // out.
  list = uncommentLinesWith(list, "productName=\"Korvo Id Credentials\"");
  list = uncommentLinesWith(list, "productName=\"Zeta\"");
  family.image().file(kList, list);

  ::testing::internal::CaptureStderr();
  // No engines are passed, so the real clean-ups run against the image.
  ParseCleanup reader(kList);
  const bool result = reader.runCleanup();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result) << log;

  EXPECT_FALSE(family.image().exists(family_testing::kCredentials));
  EXPECT_FALSE(family.image().exists("/Applications/Zeta/Zeta.app"));
  // ztnuv.db keeps only ETA's row after the Zeta removal.
  EXPECT_EQ(testing_support::queryNuvDatabase(testing_support::kNuvDatabasePath,
                                              "SELECT QUVCode FROM product_installation_info"),
            std::vector<std::string>{"ETA"});
  // Everything not named in the list stays in place: Eta's app, the desktop application's and
  // manager's files, and the shared installer folder.
  EXPECT_TRUE(family.image().exists("/Applications/Eta/Eta.app/x"));
  EXPECT_TRUE(family.image().exists(family_testing::kDesktop + "/KVQ"));
  EXPECT_TRUE(family.image().exists(family_testing::kManager + "/SVM"));
  EXPECT_TRUE(family.image().exists(family_testing::kInstallerShared));
  // No shell command in the journal mentions the desktop service, so the commented-out
  // `KorvoSkyvault` entry started nothing.
  for (const std::string& command : testing_support::journalDetails("shell")) {
    EXPECT_FALSE(contains(command, "Korvo Desktop Service")) << command;
  }
}

TEST(CleanupListSettings, FolderAndFlagAndTheirReset) {
  CreateCleanup::resetSettings();
  std::string folder;
  // The folder is filled in even when the flag is false, with the default "~/Desktop" after a
  // reset.
  EXPECT_FALSE(CreateCleanup::getOnlyShowEULAandCreateCleanup(&folder));
  EXPECT_EQ(folder, "~/Desktop");
  CreateCleanup::setOnlyShowEULAandCreateCleanup("/Users/alice/Lists");
  EXPECT_TRUE(CreateCleanup::getOnlyShowEULAandCreateCleanup(&folder));
  EXPECT_EQ(folder, "/Users/alice/Lists");

  // A second reset clears both the flag and the folder set before it.
  CreateCleanup::resetSettings();
  EXPECT_FALSE(CreateCleanup::getOnlyShowEULAandCreateCleanup(&folder));
  EXPECT_EQ(folder, "~/Desktop");
}

}  // namespace
