/*
 * Tests the clean-up list. cleanupListText writes each group's products as commented-out entries,
 * and a run given --cleanupXML reads an edited list and removes only the uncommented products
 * through the recording generation steps. CleanupListRun writes a list at kList and runs it;
 * CleanupListWrite runs --createCleanup into the same folder and reads the result back. The checks
 * cover the written text, the errors that end a run or only mark it, which removal steps run and
 * in what order, and whether a backup folder appears.
 */
#include "wincleaner/Pellow/front/CleanupList.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"

namespace front_testing {
namespace {

using pellow::CleanupGroups;
using pellow::ListedProduct;
using pellow_testing::kVornFolder;

const std::string kList = "C:\\Lists\\cleanup.xml";
const std::string kHeader =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Products>\r\n<Properties>\r\n\t<Property "
    "name=\"eulaAccepted\">1</Property>\r\n\t<!--<Property name=\"removeGlimraPlayer\">1</Property>-->\r\n"
    "</Properties>";

// A list of the given suite elements' contents, with the licence accepted.
std::string listText(const std::string& suites, const std::string& properties =
                                                    "<Property name=\"eulaAccepted\">1</Property>") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products><Properties>" + properties + "</Properties>" + suites +
         "</Products>";
}

// The groups in this edition's order, empty ones left out.
TEST(CleanupListText, WritesTheGroupsInOrderWithEveryNameEscaped) {
  CleanupGroups groups;
  groups["Skyvault"] = {{"{22222222-2222-2222-2222-222222222222}", "Korvo Skyvault", "2.0"},
                        {"ZETA", "Zeta (32 Bit)", "3.0"}};
  // Names and versions are escaped for XML, and each "--" becomes two character references because
  // a plain "--" may not appear inside the comment around each entry; "5--0" is written as
  // "5&#45;&#45;0".
  groups["LS5"] = {{"{P}", "Name \"q\" -->x", "5--0"}};
  groups["LS3"] = {{"{A}", "Old & <Tool>", "1.0"}};
  // A group with no products, like YAV, is left out entirely, while LS4, whose one product has a
  // control character in its name, keeps its tags but loses the product.
  groups["YAV"] = {};
  groups["LS4"] = {{"{B}", "Bell\x01", "1.0"}};
  EXPECT_EQ(pellow::cleanupListText(groups),
            kHeader +
                "\r\n<LS3>\r\n\t<!--<Product productName=\"Old &amp; &lt;Tool&gt;\" version=\"1.0\"/>-->\r\n</LS3>"
                "\r\n<LS4>\r\n</LS4>"
                "\r\n<LS5>\r\n\t<!--<Product productName=\"Name &quot;q&quot; &#45;&#45;&gt;x\" "
                "version=\"5&#45;&#45;0\"/>-->\r\n</LS5>"
                "\r\n<Skyvault>\r\n\t<!--<Product productName=\"Korvo Skyvault\" version=\"2.0\"/>-->"
                "\r\n\t<!--<Product productName=\"Zeta (32 Bit)\" version=\"3.0\"/>-->\r\n</Skyvault>"
                "\r\n</Products>");
  EXPECT_EQ(pellow::cleanupListText({}), kHeader + "\r\n</Products>");
}

class CleanupListRun : public FrontFixture {
 protected:
  CleanupListRun() { image.folder("C:\\Lists"); }

  // Writes `text` as the list, then runs with the --cleanupXML=path form and no console input.
  RunResult runList(const std::string& text) {
    image.file(kList, text);
    return run({"--cleanupXML=" + kList}, {});
  }
};

TEST_F(CleanupListRun, BadListsEndTheRunAsTheyShould) {
  placeDatabases();
  image.folder("C:\\Lists\\folder.xml");
  struct Case {
    std::string file;
    std::string text;  // written to the file unless empty
    int code;
    std::string entry;  // the start of an error entry
  };
  // Code -1 cases stop the whole run: a missing file, a folder in the file's place, text that does
  // not parse, a document type declaration, or a licence property that is absent or not exactly
  // "1" (" 1" is refused). Code 0 cases are faults within one group: the run still exits 0 but
  // reports an error.
  const Case cases[] = {
      {"C:\\Lists\\missing.xml", "", -1, "ERROR: Cleanup XML: C:\\Lists\\missing.xml does not exist."},
      {"C:\\Lists\\folder.xml", "", -1, "ERROR: Error parsing XML. Ex: "},
      {kList, "not xml <", -1, "ERROR: Error parsing XML. Ex: "},
      {kList, "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY e SYSTEM \"file:///x\">]><Products>&e;</Products>", -1,
       "ERROR: Error parsing XML. Ex: the list declares a document type, which is not accepted"},
      {kList, listText("", ""), -1, "ERROR: EULA has not been accepted, cannot continue."},
      {kList, listText("", "<Property name=\"eulaAccepted\"> 1</Property>"), -1,
       "ERROR: EULA has not been accepted, cannot continue."},
      {kList, listText("<LS5><Product productName=\"&x;\" version=\"1\"/></LS5>"), 0,
       "Error fetching LS5-LS5.5 product lists from XML. Ex: [LS5] a product holds a reference"},
      {kList, listText("<LS5><Product productName=\"n\" version=\"1\">$(rm -rf)</Product></LS5>"), 0,
       "Error fetching LS5-LS5.5 product lists from XML. Ex: [LS5] n: the product code"},
  };
  for (const Case& c : cases) {
    // Clearing the calls lets each case's no-removal check see only its own run.
    generations.calls.clear();
    // The missing-file and folder cases write nothing, so their path stays absent or stays a
    // folder.
    if (!c.text.empty()) image.file(c.file, c.text);
    const RunResult result = run({"--cleanupXML", c.file}, {});
    EXPECT_EQ(result.code, c.code) << c.entry;
    EXPECT_TRUE(std::any_of(result.entries.begin(), result.entries.end(),
                            [&](const std::string& e) { return e.starts_with(c.entry); }))
        << c.entry;
    // In every case no removal step runs, the console shows the error line and no backup folder is
    // made.
    EXPECT_TRUE(generations.calls.empty()) << c.entry;
    EXPECT_NE(result.output.find("\nERROR. Refer log at: "), std::string::npos) << c.entry;
    EXPECT_FALSE(image.exists(kRunBackup)) << c.entry;
  }
}

TEST_F(CleanupListRun, ACommentedListRemovesNothingAndTakesNoBackup) {
  placeDatabases();
  CleanupGroups groups;
  groups["LS5"] = {{"{P}", "Suite", "1.0"}};
  // Every entry that cleanupListText writes is commented out, so the parsed list marks no product.
  const RunResult result = runList(pellow::cleanupListText(groups));
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.output, "\nExit Code: 0\n");
  EXPECT_TRUE(generations.calls.empty());
  EXPECT_FALSE(image.exists(kRunBackup));
  EXPECT_TRUE(hasEntry(result.entries, "No LS5 product marked to remove in XML."));
}

// The names of the desktop application, the application manager and the credential store act
// only in their own suites: in a suite of database products they are a record's name.
TEST_F(CleanupListRun, APseudoProductNameActsOnlyInItsOwnSuite) {
  { testing_support::PdbFixture pdb(1, kVornFolder); }
  { testing_support::VornFixture vorn(2, kVornFolder); }
  struct Case {
    std::string suite;
    std::string name;
    std::string version;
    std::string call;  // "" when the product is passed over
  };
  // Each name is tried in a group where it is only an ordinary record name and so matches nothing,
  // and in its own group, where it calls its removal step.
  const Case cases[] = {
      {"LS5", "Korvo Skyvault", "2.0", ""},
      {"LS6", "Korvo Application Manager", "1.0", ""},
      {"LS5", "Korvo Id Credentials", "1.0", ""},
      {"Skyvault", "Korvo Id Credentials", "1.0", ""},
      {"KorvoIdCredentials", "Korvo Skyvault", "2.0", ""},
      {"Skyvault", "Korvo Skyvault", "2.0", "removeKvq"},
      {"YAV", "Korvo Application Manager", "1.0", "removeYAVFiles"},
      {"KorvoIdCredentials", "Korvo Id Credentials", "1.0", "removeRuz"},
  };
  for (const Case& c : cases) {
    generations.calls.clear();
    const RunResult result = runList(listText("<" + c.suite + "><Product productName=\"" + c.name +
                                              "\" version=\"" + c.version + "\"/></" + c.suite + ">"));
    const std::vector<std::string> expected = c.call.empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.call};
    std::vector<std::string> removals;
    // Only the three pseudo-product steps are kept, so other recorded calls do not affect the
    // comparison.
    for (const std::string& call : generations.calls) {
      if (call == "removeKvq" || call == "removeYAVFiles" || call == "removeRuz") removals.push_back(call);
    }
    EXPECT_EQ(removals, expected) << c.suite << " " << c.name;
  }
}

TEST_F(CleanupListRun, ResolvesCodesAndSessionsAndRemovesWhatIsListed) {
  {
    testing_support::PdbFixture pdb(1, kVornFolder);
    pdb.payload("{10000000-0000-0000-0000-000000000001}", "Suite");
    pdb.payload("{10000000-0000-0000-0000-000000000002}", "Suite");
    pdb.payload("{10000000-0000-0000-0000-000000000003}", "Other");
  }
  {
    testing_support::VornFixture vorn(2, kVornFolder);
    vorn.payload("{20000000-0000-0000-0000-000000000001}", "Old", "3.0");
    vorn.collection("{C1}", "{20000000-0000-0000-0000-000000000001}");
    vorn.collection("{C2}", "{20000000-0000-0000-0000-000000000001}");
  }
  image.file(std::string(kVornFolder) + "\\ztnuv.db", "z");
  // ZETA is listed and reported installed, so its session removal is expected.
  generations.newest = {{"ZETA", "Zeta (32 Bit)", "3.0"}};
  generations.newestInstalled = {"ZETA"};
  // "Gone" matches no record and leaves no call, "KorvoSkyvault" without the space is not the
  // pseudo-product name and is passed over, and the LS5 product with text uses that text as its
  // code.
  const RunResult result = runList(listText(
      "<LS3><Product productName=\"Old\" version=\"3.0\"/><Product productName=\"Gone\" version=\"1.0\"/></LS3>"
      "<LS5><Product productName=\"Suite\" version=\"1.0\"/>"
      "<Product productName=\"Written\" version=\"1.0\">{30000000-0000-0000-0000-000000000001}</Product></LS5>"
      "<Skyvault><Product productName=\"KorvoSkyvault\" version=\"2.0\"/>"
      "<Product productName=\"Korvo Skyvault\" version=\"2.0\"/>"
      "<Product productName=\"Zeta (32 Bit)\" version=\"3.0\"/></Skyvault>"
      "<KorvoIdCredentials><Product productName=\"Korvo Id Credentials\" version=\"1.0\"/></KorvoIdCredentials>",
      "<Property name=\"eulaAccepted\">1</Property><Property name=\"removeGlimraPlayer\">1</Property>"));
  EXPECT_EQ(result.code, 0);
  // "Suite" resolves to both records of that name in pdb.db, {...01} and {...02}, while the
  // unlisted "Other" is not removed. "Old" 3.0 leads to a single call, with the session {C2} that
  // the log entry below also names. deleteOrphanEntries comes first.
  EXPECT_EQ(generations.calls,
            (std::vector<std::string>{
                "deleteOrphanEntries",
                "removeKvq",
                "RemoveZTSessionFromDB(ZETA, Zeta (32 Bit)(3.0))",
                "RemoveLS5SessionFromDB({10000000-0000-0000-0000-000000000001})",
                "RemoveLS5SessionFromDB({30000000-0000-0000-0000-000000000001})",
                "RemoveLS5SessionFromDB({10000000-0000-0000-0000-000000000002})",
                "removeRuz",
                "RemoveSessionFromVorn({C2}, {20000000-0000-0000-0000-000000000001})",
                "removeQPCodes(silent)",
            }));
  EXPECT_EQ(result.output, "\nExit Code: 0\n");
  // A run that removes products copies the databases into kRunBackup.
  EXPECT_TRUE(image.exists(kRunBackup + "\\pdb.db"));
  EXPECT_TRUE(image.exists(kRunBackup + "\\vorn.db"));
  EXPECT_TRUE(hasEntry(result.entries, "removeGlimraPlayer = 1"));
  EXPECT_TRUE(hasEntry(result.entries, "::Start:: [LS3] Removing Product: Name: Old, Version: 3.0, Code: "
                                       "{20000000-0000-0000-0000-000000000001}, Session: {C2}"));
}

TEST_F(CleanupListRun, AFailingRemovalIsAnError) {
  {
    testing_support::PdbFixture pdb(1, kVornFolder);
    pdb.payload("{10000000-0000-0000-0000-000000000001}", "Suite");
  }
  // Any recorded call that begins with this name throws after it is recorded.
  generations.failIn = "RemoveLS5SessionFromDB";
  // The product is listed under LS6, yet it resolves through pdb.db to the same
  // RemoveLS5SessionFromDB step.
  const RunResult result = runList(listText("<LS6><Product productName=\"Suite\" version=\"1.0\"/></LS6>"));
  // The thrown failure is logged and marked on the console, but the exit code stays 0.
  EXPECT_EQ(result.code, 0);
  EXPECT_TRUE(hasEntry(result.entries, "Ex: failure in RemoveLS5SessionFromDB"));
  EXPECT_NE(result.output.find("ERROR. Refer log at: "), std::string::npos);
}

class CleanupListWrite : public FrontFixture {
 protected:
  CleanupListWrite() { image.folder("C:\\Lists"); }
};

TEST_F(CleanupListWrite, WritesWhatIsInstalled) {
  {
    testing_support::VornFixture vorn(2, kVornFolder);
    vorn.payload("{20000000-0000-0000-0000-000000000001}", "Old & New", "3.0");
    vorn.payload("{20000000-0000-0000-0000-000000000002}", "Older", "1.0");
    vorn.payload("{20000000-0000-0000-0000-000000000003}", "Unset", "1.0");
    vorn.collection("{C1}", "{20000000-0000-0000-0000-000000000001}");
    vorn.collection("{C2}", "{20000000-0000-0000-0000-000000000002}");
    vorn.collection("{C3}", "{20000000-0000-0000-0000-000000000003}");
    // Through getSuite, C1's setupVersion 2.1 puts its product in LS4 and C2's 1.5 puts its
    // product in LS3; C3 has no version, so it is logged with Setup 0.0 and left out of the list.
    vorn.collectionData("{C1}", 0, "setupVersion", "2.1");
    vorn.collectionData("{C2}", 0, "setupVersion", "1.5");
  }
  // bands feeds getProductList, and newest is returned only for the SV15 band, so ZETA follows
  // Sv15 in the last group.
  generations.bands["LS5"] = {{"{L5}", "Five", "5.0"}};
  generations.bands["SV"] = {{"{S}", "Sv", "7.0"}};
  generations.bands["SV15"] = {{"{S15}", "Sv15", "9.0"}};
  generations.newest = {{"ZETA", "Zeta (32 Bit)", "3.0"}};
  // With yav and ruz true, their pseudo-products get entries in their own groups; kvq stays false,
  // so no entry is written for it.
  generations.yav = true;
  generations.ruz = true;
  const RunResult result = run({"--createCleanup=C:\\Lists"}, {"e", "y"});
  ASSERT_EQ(result.code, 0);
  const auto entry = [](const std::string& name, const std::string& version) {
    return "\r\n\t<!--<Product productName=\"" + name + "\" version=\"" + version + "\"/>-->";
  };
  EXPECT_EQ(image.read(kList),
            kHeader + "\r\n<LS3>" + entry("Older", "1.0") + "\r\n</LS3>\r\n<LS4>" + entry("Old &amp; New", "3.0") +
                "\r\n</LS4>\r\n<LS5>" + entry("Five", "5.0") + "\r\n</LS5>\r\n<YAV>" +
                entry("Korvo Application Manager", "1.0") + "\r\n</YAV>\r\n<Skyvault>" + entry("Sv", "7.0") +
                entry("Sv15", "9.0") + entry("Zeta (32 Bit)", "3.0") + "\r\n</Skyvault>\r\n<KorvoIdCredentials>" +
                entry("Korvo Id Credentials", "1.0") + "\r\n</KorvoIdCredentials>\r\n</Products>");
  EXPECT_EQ(result.output.substr(result.output.find("\nCleanup XML created at:")),
            "\nCleanup XML created at: " + kList + "\n");
  EXPECT_TRUE(hasEntry(result.entries, "[LS4] {20000000-0000-0000-0000-000000000001}, Old & New, 3.0"));
  EXPECT_TRUE(hasEntry(result.entries, "ZC: {20000000-0000-0000-0000-000000000003} Setup: 0.0 Name: Unset"));
  // Writing the list removes nothing.
  EXPECT_TRUE(generations.calls.empty());
}

TEST_F(CleanupListWrite, NeverWritesThroughALinkOrIntoAFolder) {
  image.file("C:\\Windows\\System32\\target.txt", "keep");
  for (const bool link : {true, false}) {
    if (link) {
      // First the list path is a link to a file outside the folder, then it is a folder.
      image.link(kList, "C:\\Windows\\System32\\target.txt");
    } else {
      // This removes the link itself, not its target, before a folder is made at the path.
      std::filesystem::remove(image.host(kList));
      image.folder(kList);
    }
    const RunResult result = run({"--createCleanup=C:\\Lists"}, {"e", "y"});
    EXPECT_EQ(result.code, -1) << link;
    EXPECT_TRUE(hasEntry(result.entries, "ERROR: " + kList + " is a folder or a link; it is not replaced.")) << link;
    EXPECT_EQ(image.read("C:\\Windows\\System32\\target.txt"), std::string("keep"));
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(image.host("C:\\Lists"))) {
    left.push_back(entry.path().filename());
  }
  // Only the entry at the list path remains, so a refused write leaves no other file in the
  // folder.
  EXPECT_EQ(left, std::vector<std::string>{"cleanup.xml"});
}

TEST_F(CleanupListWrite, AnEditedListRemovesExactlyTheUncommentedProduct) {
  // The second name holds "-->", which the written list escapes so that it cannot close its
  // comment early.
  generations.bands["LS6"] = {{"{10000000-0000-0000-0000-000000000001}", "Keep & Co", "1.0"},
                              {"{10000000-0000-0000-0000-000000000002}", "Take -->me", "1.0"}};
  {
    testing_support::PdbFixture pdb(1, kVornFolder);
    pdb.payload("{10000000-0000-0000-0000-000000000001}", "Keep & Co");
    pdb.payload("{10000000-0000-0000-0000-000000000002}", "Take -->me");
  }
  ASSERT_EQ(run({"--createCleanup=C:\\Lists"}, {"e", "y"}).code, 0);
  std::string text = *image.read(kList);
  const std::size_t line = text.find("<!--<Product productName=\"Take");
  ASSERT_NE(line, std::string::npos);
  // The closing marker is erased first because it lies after `line`; erasing the 4-character
  // opening first would shift it. Since the name's "-->" is escaped, the first "-->" after `line`
  // is the comment's own end.
  text.erase(text.find("-->", line), 3);
  text.erase(line, 4);
  image.file(kList, text);
  const RunResult result = run({"--cleanupXML=" + kList}, {});
  EXPECT_EQ(result.code, 0);
  // Only the uncommented product is removed; the one still inside its comment is not.
  EXPECT_EQ(generations.calls,
            std::vector<std::string>{"RemoveLS5SessionFromDB({10000000-0000-0000-0000-000000000002})"});
}

}  // namespace
}  // namespace front_testing
