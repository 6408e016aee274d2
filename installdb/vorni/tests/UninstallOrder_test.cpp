/*
 * Tests UninstallOrderBuilder and the parts it is built from. The builder reads a suite's payload
 * list from the media database and payload, dependency and upgrade rows from the payload database,
 * then returns one OrderEntry per payload with a parent ID and a kind. The tests also cover
 * UpgradePairs for upgrade resolution, PayloadNode and PayloadOrderList for links, levels, parents
 * and placement, OrderTextRules for key order, case folding and invalid text per flavour, and
 * formatUninstallOrderLine. orderLines turns each entry into "ID,parent kind" so a whole order can
 * be compared as a list of strings.
 */
#include "installdb/vorni/UninstallOrder.h"

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/UninstallOrderLine.h"
#include "installdb/vorni/tests/VorniTestImage.h"

namespace {

constexpr int kRequired = kDependencyRequired;
constexpr int kLoadPatch = kDependencyLoadPatch;
constexpr int kLoadLangPack = kDependencyLoadLangPack;

// One dependency row written as-is: from names the payload that holds the link, to the payload it
// points at.
struct Row {
  const char* from;
  const char* to;
  int type;
};

class UninstallOrderTest : public VorniTest {
 protected:
  // Writes the suite "S": its payload IDs, the payload rows (product name = ID in lower
  // case, unless given), the dependency rows and the upgrade rows, in the order given.
  void writeSuite(const std::vector<std::string>& suitePayloads, const std::vector<std::string>& payloadRows,
                  const std::vector<Row>& dependencies,
                  const std::vector<std::pair<std::string, std::string>>& upgrades,
                  const std::map<std::string, std::string>& names = {}) {
    // Both fixtures are live together, so the media suite and the payload rows are written within
    // the same call.
    testing_support::MediaFixture media;
    testing_support::PdbFixture pdb;
    media.suite("S");
    for (const std::string& id : suitePayloads) {
      media.payload(id);
      media.suitePayload("S", id);
    }
    for (const std::string& id : payloadRows) {
      // A name given in names is used unchanged; only the default name taken from the ID is
      // lowered.
      std::string name = names.count(id) != 0 ? names.at(id) : id;
      if (names.count(id) == 0) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      pdb.payload(id, name);
    }
    for (const Row& row : dependencies) pdb.dependency(row.from, row.to, row.type);
    for (const auto& [original, upgraded] : upgrades) pdb.upgrade(original, upgraded);
  }

  // computeOrder is expected to return true even when the status is an error; errors show up as an
  // empty order together with that status.
  std::vector<std::string> orderLines(VorniFlavour flavour = VorniFlavour::MacOS, int expectedStatus = kVorniOK,
                                      const std::string& product = "S") {
    UninstallOrderBuilder builder(product, flavour);
    std::vector<OrderEntry> order;
    EXPECT_TRUE(builder.computeOrder(order));
    EXPECT_EQ(builder.status(), expectedStatus);
    std::vector<std::string> lines;
    for (const OrderEntry& entry : order) {
      // For example "TL,P 3" is TL listed with parent P and kind 3. In these tests kind 2 marks
      // language packs and 3 patches, each with a parent, 1 payloads that others require, and 0
      // the rest.
      lines.push_back(entry.payloadID + "," + entry.parentID + " " + std::to_string(entry.kind));
    }
    return lines;
  }
};

// A requires B requires C; P with language packs L1, L2, patches T1, T2, a language pack L3
// of the patch T1 and a patch TL of the language pack L1; X replaced by Y (rows of Y's own
// are not looked up); Z upgraded twice; R1 and R2 requiring each other; Q required by K and
// also a language pack of W.
TEST_F(UninstallOrderTest, OrdersASuiteWithLanguagePacksPatchesAndUpgrades) {
  { testing_support::VornFixture vorn; }
  // X is in the suite but only Y has a payload row, and Y is listed in its place. Z has two
  // upgrade rows, so neither Z, Z1 nor Z2 is listed. A stays kind 0 because Y's row to A is not
  // followed.
  writeSuite({"A", "B", "C", "K", "L1", "L2", "L3", "P", "Q", "R1", "R2", "W", "X", "Z"},
             {"A", "B", "C", "K", "L1", "L2", "L3", "P", "Q", "R1", "R2", "T1", "T2", "TL", "W", "Y", "Z1", "Z2"},
             {{"A", "B", kRequired}, {"B", "C", kRequired}, {"K", "Q", kRequired}, {"L1", "P", kLoadLangPack},
              {"L2", "P", kLoadLangPack}, {"L3", "T1", kLoadLangPack}, {"Q", "W", kLoadLangPack},
              {"R1", "R2", kRequired}, {"R2", "R1", kRequired}, {"T1", "P", kLoadPatch}, {"T2", "P", kLoadPatch},
              {"TL", "L1", kLoadPatch}, {"Y", "A", kRequired}},
             {{"X", "Y"}, {"Z", "Z1"}, {"Z", "Z2"}});
  // Kind-0 entries come in descending name order (Y, W, P, K, A), with P's patches and language
  // packs just before P. The kind-1 entries follow, with B before C because B requires C.
  EXPECT_EQ(orderLines(), (std::vector<std::string>{
                              "Y,Y 0", "W,W 0", "TL,P 3", "L1,P 2", "L2,P 2", "T1,P 3", "T2,P 3", "P,P 0", "K,K 0",
                              "A,A 0", "R2,R2 1", "R1,R1 1", "Q,Q 1", "B,B 1", "C,C 1"}));
  EXPECT_TRUE(image.exists(testing_support::kVornBackup)) << "closing the payload session backs up vorn.db";
}

TEST_F(UninstallOrderTest, TheSameRowsInAnotherPhysicalOrderGiveTheSameOrder) {
  // C links to A with type 4 and D to C with type 5, the Critical and Recommended types of the
  // payload database; L is a language pack of both A and B.
  const std::vector<Row> dependencies = {
      {"A", "B", kRequired},   {"B", "A", kRequired},   {"C", "A", 4},         {"D", "C", 5},
      {"L", "A", kLoadLangPack}, {"M", "A", kLoadLangPack}, {"T", "L", kLoadPatch}, {"U", "L", kLoadPatch},
      {"L", "B", kLoadLangPack}};
  writeSuite({"A", "B", "C", "D", "L", "M"}, {"A", "B", "C", "D", "L", "M", "T", "U"}, dependencies, {});
  const std::vector<std::string> first = orderLines();
  ASSERT_TRUE(machine::removeTree(testing_support::kPdbDatabase));
  ASSERT_TRUE(machine::removeTree(testing_support::kMediaDatabase));
  // Suite IDs, payload rows and dependency rows are all written in reverse, so only their content
  // is shared with the first run.
  writeSuite({"M", "L", "D", "C", "B", "A"}, {"U", "T", "M", "L", "D", "C", "B", "A"},
             std::vector<Row>(dependencies.rbegin(), dependencies.rend()), {});
  EXPECT_EQ(orderLines(), first);
  // Eight entries: the six suite payloads plus the patches T and U, which come in through their
  // language-pack parent L.
  EXPECT_EQ(first.size(), 8u);
}

TEST_F(UninstallOrderTest, MissingDatabasesAndUnknownProductsGiveAnEmptyOrderWithTheirStatus) {
  // With no files at all, the first database the builder needs is missing, and the result is
  // kVorniNotOpen with no entries.
  EXPECT_TRUE(orderLines(VorniFlavour::MacOS, kVorniNotOpen).empty()) << "no Media_db.db";
  { testing_support::MediaFixture media; media.suite("S"); media.payload("A"); media.suitePayload("S", "A"); }
  EXPECT_TRUE(orderLines(VorniFlavour::MacOS, kVorniNotOpen).empty()) << "no pdb.db";
  { testing_support::PdbFixture pdb; pdb.payload("A"); }
  // With both databases present, a one-payload suite gives one kind-0 entry that is its own
  // parent.
  EXPECT_EQ(orderLines(), std::vector<std::string>{"A,A 0"});
  EXPECT_TRUE(orderLines(VorniFlavour::MacOS, kVorniNotFound, "unknown").empty());
  // A second unknown product name, which also gives kVorniNotFound.
  EXPECT_TRUE(orderLines(VorniFlavour::MacOS, kVorniNotFound, "CODE_1_0_0").empty());
}

TEST_F(UninstallOrderTest, ADamagedPayloadDatabaseIsNotAnEmptyProduct) {
  { testing_support::MediaFixture media; media.suite("S"); media.payload("A"); media.suitePayload("S", "A"); }
  { testing_support::PdbFixture pdb; pdb.payload("A"); }
  // An exclusive lock held on pdb.db makes the read fail with kVorniBusy. This stays apart from
  // the empty order of a product that has no payloads.
  testing_support::DatabaseLock writer(testing_support::kPdbDatabase, testing_support::DatabaseLock::Kind::Exclusive);
  EXPECT_TRUE(orderLines(VorniFlavour::MacOS, kVorniBusy).empty());
}

TEST_F(UninstallOrderTest, TheWindowsBuildFollowsWholeUpgradeChains) {
  // A→B→C ends on C, which has a payload row. D and E point at each other, and F has two rows (one
  // to itself), so neither D nor F resolves.
  writeSuite({"A", "D", "F"}, {"C", "G"}, {}, {{"A", "B"}, {"B", "C"}, {"D", "E"}, {"E", "D"}, {"F", "F"}, {"F", "G"}});
  EXPECT_EQ(orderLines(VorniFlavour::Windows), std::vector<std::string>{"C,C 0"});
  EXPECT_TRUE(orderLines(VorniFlavour::MacOS).empty()) << "one step leads A to B, which has no row";
}

TEST_F(UninstallOrderTest, TheWindowsBuildComparesNamesByUnicodeLowerCaseAndDropsInvalidText) {
  // The third payload's ID and name hold a byte that is not valid UTF-8; its name is given as "c"
  // so only the ID is invalid.
  writeSuite({"1", "2", "bad\xff"}, {"1", "2", "bad\xff"}, {}, {}, {{"1", "\xc3\x89" "b"}, {"2", "\xc3\xa9" "a"}, {"bad\xff", "c"}});
  // macOS folds ASCII only: "c" < "\xc3\x89b" < "\xc3\xa9a"; Windows folds É to é: "éa" < "éb".
  EXPECT_EQ(orderLines(VorniFlavour::MacOS), (std::vector<std::string>{"2,2 0", "1,1 0", "bad\xff,bad\xff 0"}));
  // Windows folds É to é, so "éb" sorts above "éa" and 1 comes first in this descending order; the
  // ID with invalid UTF-8 is dropped.
  EXPECT_EQ(orderLines(VorniFlavour::Windows), (std::vector<std::string>{"1,1 0", "2,2 0"}));
}

TEST_F(UninstallOrderTest, APatchOfAPatchIsPlacedWhenItsParentPatchSortsFirst) {
  // P is required by K, so P sorts before the patch T1, and T1 (P's patch) before T2 (T1's).
  writeSuite({"K", "P", "T1"}, {"K", "P", "T1", "T2"},
             {{"K", "P", kRequired}, {"T1", "P", kLoadPatch}, {"T2", "T1", kLoadPatch}}, {});
  // T2's parent is written as T1, its own patch parent, and not as the base payload P.
  EXPECT_EQ(orderLines(), (std::vector<std::string>{"K,K 0", "T2,T1 3", "T1,P 3", "P,P 1"}));
}

TEST_F(UninstallOrderTest, SelfLinksAndMissingParentsEnd) {
  // A requires itself; L is its own language pack, so its parent is never placed; M's parent
  // N is no payload of the graph, so M keeps no link at all.
  writeSuite({"A", "L", "M"}, {"A", "L", "M"},
             {{"A", "A", kRequired}, {"L", "L", kLoadLangPack}, {"M", "N", kLoadLangPack}}, {});
  // L is dropped from the order altogether, and A gets kind 1 only from its row to itself.
  EXPECT_EQ(orderLines(), (std::vector<std::string>{"M,M 0", "A,A 1"}));
}

TEST(UpgradePairsTest, ResolvesOneStepOrTheWholeChain) {
  testing_support::ImageBuilder image;
  {
    testing_support::PdbFixture pdb;
    for (const auto& [original, upgraded] : std::vector<std::pair<const char*, const char*>>{
             {"A", "B"}, {"B", "C"}, {"D", "E"}, {"E", "D"}, {"X", "X"}, {"T", "T1"}, {"T", "T2"}}) {
      pdb.upgrade(original, upgraded);
    }
  }
  VorniSession* session = nullptr;
  ASSERT_EQ(pdbOpenSessionNoCreate(&session), kVorniOK);
  UpgradePairs pairs;
  // Reads every upgrade row from the session's store once; both resolve functions below then work
  // from that table.
  ASSERT_EQ(pairs.read(*session->store), kVorniOK);
  const struct {
    const char* id;
    bool oneStepResolves;
    const char* oneStep;
    bool chainResolves;
    const char* chain;
  } cases[] = {
      {"A", true, "B", true, "C"},   {"D", true, "E", false, "D"}, {"X", true, "X", true, "X"},
      {"T", false, "T2", false, "T"}, {"N", true, "N", true, "N"},  {"", false, "", false, ""},
  };
  for (const auto& c : cases) {
    std::string resolved;
    EXPECT_EQ(pairs.resolveOneStep(c.id, &resolved), c.oneStepResolves) << c.id;
    EXPECT_EQ(resolved, c.oneStep) << c.id;
    EXPECT_EQ(pairs.resolveChain(c.id, &resolved), c.chainResolves) << c.id;
    EXPECT_EQ(resolved, c.chain) << c.id;
    // resolveUpgradeChain on the session must give the same answer as the table read above.
    EXPECT_EQ(resolveUpgradeChain(session, c.id, &resolved), c.chainResolves) << c.id;
  }
  EXPECT_EQ(pdbCloseSession(session), kVorniOK);
}

// Nodes made in memory, placed in a graph in the order given.
std::vector<std::unique_ptr<PayloadNode>> graph(const std::vector<std::string>& ids,
                                                VorniFlavour flavour = VorniFlavour::MacOS) {
  // Each node gets its ID as both key and name, and its index in ids as its rank in a graph of
  // ids.size() nodes.
  std::vector<std::unique_ptr<PayloadNode>> nodes;
  const OrderTextRules rules(flavour);
  for (const std::string& id : ids) nodes.push_back(std::make_unique<PayloadNode>(id, id, rules));
  for (std::size_t rank = 0; rank < nodes.size(); ++rank) nodes[rank]->placeInGraph(static_cast<int>(rank), nodes.size());
  return nodes;
}

TEST(PayloadNodeTest, TheFirstLinkBetweenTwoNodesStays) {
  auto nodes = graph({"K", "B"});
  nodes[0]->addOutLink(*nodes[1], kDependencyRequired);
  // The second link to the same node does not replace the Required type, though B's weight reaches
  // 2.
  nodes[0]->addOutLink(*nodes[1], kDependencyCritical);
  // The in-link from the same node is not added either: B keeps one in-link.
  nodes[1]->addInLink(*nodes[0], kLoadLangPack);
  EXPECT_EQ(nodes[1]->weight, 2);
  EXPECT_EQ(nodes[1]->kind, kPayloadNodeRequired);
  EXPECT_EQ(nodes[1]->inLinks.size(), 1u);
  EXPECT_EQ(nodes[0]->outLinks.at(nodes[1].get()), kDependencyRequired);
  // parentOfKind(false) selects a language-pack parent, and B's one link is a Required link, so B
  // has none.
  EXPECT_EQ(nodes[1]->parentOfKind(false), nullptr);
}

TEST(PayloadNodeTest, AParentOfSeveralIsTheFirstInKeyOrder) {
  auto nodes = graph({"A", "B", "L"});
  // The source of a language-pack out-link becomes the target's parent; B is linked first, but A
  // wins because its key sorts first.
  nodes[1]->addOutLink(*nodes[2], kLoadLangPack);
  nodes[0]->addOutLink(*nodes[2], kLoadLangPack);
  EXPECT_EQ(nodes[2]->parentOfKind(false), nodes[0].get());
  // parentOfKind(true) selects a patch parent, and L has no patch link.
  EXPECT_EQ(nodes[2]->parentOfKind(true), nullptr);
}

TEST(PayloadNodeTest, LevelsEndOnCyclesAndLongChains) {
  auto cycle = graph({"A", "B", "C"});
  cycle[0]->addOutLink(*cycle[1], kRequired);
  cycle[1]->addOutLink(*cycle[2], kRequired);
  cycle[2]->addOutLink(*cycle[1], kRequired);
  cycle[2]->addOutLink(*cycle[2], kRequired);
  // A has no in-links, so its level is 0.
  EXPECT_EQ(cycle[0]->level(), 0);
  // B's level counts A (0) and C; C's in-links lead back to B and to C itself, both in
  // progress, so none contributes and C has level 0.
  EXPECT_EQ(cycle[1]->level(), 1);
  EXPECT_EQ(cycle[2]->level(), 0);

  std::vector<std::string> ids;
  for (int index = 0; index < 100000; ++index) ids.push_back(std::to_string(index));
  auto chain = graph(ids);
  for (std::size_t index = 0; index + 1 < chain.size(); ++index) chain[index]->addOutLink(*chain[index + 1], kRequired);
  // Each node in a 100000-long chain has one in-link from the node before it, so the last level is
  // 99999.
  EXPECT_EQ(chain.back()->level(), 99999);
}

TEST(PayloadNodeTest, ComparisonEndsOnALoopOfPatchParents) {
  std::vector<std::string> ids;
  for (int index = 0; index < 1000; ++index) ids.push_back("T" + std::to_string(index));
  auto nodes = graph(ids);
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    // Node index+1 becomes the patch parent of node index, and the last one closes the loop back
    // to node 0, so following parents never reaches a root.
    nodes[(index + 1) % nodes.size()]->addOutLink(*nodes[index], kLoadPatch);
  }
  EXPECT_LT(PayloadNode::compare(*nodes[0], *nodes[1]), 0) << "the names decide once the parents tie";
  EXPECT_EQ(PayloadNode::compare(*nodes[5], *nodes[5]), 0);
}

TEST(PayloadNodeTest, InsertAfterParentMovesTheNodeOnlyWhenTheParentIsPlaced) {
  auto nodes = graph({"P", "A", "B", "Q"});
  // The list is sized for all four nodes of the graph.
  PayloadOrderList list(nodes.size());
  list.append(nodes[0].get());
  list.append(nodes[1].get());
  // Q was never appended, so B, whose parent is given as Q, is not inserted.
  insertAfterParent(list, nodes[2].get(), nodes[3].get());
  EXPECT_FALSE(list.contains(nodes[2].get()));
  insertAfterParent(list, nodes[2].get(), nodes[0].get());
  // A is already in the list and is moved to just after its parent B, giving P, B, A.
  insertAfterParent(list, nodes[1].get(), nodes[2].get());
  EXPECT_EQ(list.nodes(), (std::vector<PayloadNode*>{nodes[0].get(), nodes[2].get(), nodes[1].get()}));
}

TEST(OrderTextRulesTest, KeysAndNamesCompareByEachFlavoursRules) {
  const OrderTextRules mac(VorniFlavour::MacOS);
  const OrderTextRules windows(VorniFlavour::Windows);
  const std::string replacementCharacter = "\xef\xbf\xbd";  // U+FFFD
  const std::string supplementary = "\xf0\x90\x80\x80";     // U+10000, a surrogate pair in UTF-16
  // macOS orders keys by code point, so U+FFFD sorts before U+10000. Windows orders by UTF-16 code
  // units, where U+10000 starts with the surrogate 0xD800 and so sorts first.
  EXPECT_TRUE(mac.keyLess(replacementCharacter, supplementary));
  EXPECT_TRUE(windows.keyLess(supplementary, replacementCharacter));
  EXPECT_EQ(mac.foldedForm("AbC"), "abc");
  EXPECT_EQ(mac.foldedForm("\xc3\x89"), "\xc3\x89");
  // Windows folds non-ASCII letters too, so É and é fold to the same form.
  EXPECT_EQ(windows.foldedForm("\xc3\x89"), windows.foldedForm("\xc3\xa9"));
  EXPECT_EQ(windows.held("ok"), "ok");
  // On Windows, held returns an empty string for invalid UTF-8, which is how the order builder
  // drops such IDs; macOS keeps the bytes.
  EXPECT_EQ(windows.held("bad\xff"), "");
  EXPECT_EQ(windows.held("\xed\xa0\x80"), "") << "an encoded surrogate is no valid UTF-8";
  EXPECT_EQ(mac.held("bad\xff"), "bad\xff");
}

TEST(UninstallOrderLineTest, FormatsOneLinePerEntryAndRefusesIDsThatBreakTheFormat) {
  // The kind is not part of the line: only the ID, a comma, the parent ID and CRLF.
  EXPECT_EQ(formatUninstallOrderLine(OrderEntry{"{A}", 2, "{P}"}), "{A},{P}\r\n");
  // Each of comma, CR, LF and NUL would split or cut a line, so an ID containing any of them gives
  // no line at all. This applies on either side of the comma.
  for (const std::string& bad : std::vector<std::string>{"a,b", "a\rb", "a\nb", std::string("a\0b", 3)}) {
    EXPECT_EQ(formatUninstallOrderLine(OrderEntry{bad, 0, "P"}), std::nullopt);
    EXPECT_EQ(formatUninstallOrderLine(OrderEntry{"P", 0, bad}), std::nullopt);
  }
}

}  // namespace
