#include "wincleaner/Pellow/front/Menus.h"

#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>

#include "platform/image/MachineConfig.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/front/App.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"
#include "wincleaner/Pellow/middle/MiddleGeneration.h"

namespace pellow {
namespace {

using front_testing::hasEntry;
using front_testing::kKorvoCommon;
using front_testing::kRunBackup;
using front_testing::RecordingGenerations;
using pellow_testing::kVornFolder;
using Strings = std::vector<std::string>;

const std::string kVornPath = std::string(kVornFolder) + "\\vorn.db";

std::string text(const RunState& state, Msg key, const std::string& value = "") {
  return fillIn(lookup(state, key), {value});
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The menus with recording steps: the generations' steps of RecordingGenerations, and the
// menus' own steps recorded into the same list, answering from the members below.
class MenusTest : public pellow_testing::PellowFixture {
 protected:
  MenuSteps steps() {
    MenuSteps s;
    s.generations = recorded.bind();
    const auto record = [this](const std::string& call) { recorded.calls.push_back(call); };
    s.getLS3_LS4ProductList = [this](RunState&) { return sessions; };
    s.allLS5ProductsRemoved = [this](RunState&) { return middleRemoved; };
    s.allZTProductsRemoved = [this](RunState&) { return newestRemoved; };
    s.removeLS5InstallerFiles = [this, record](RunState& run) {
      record("removeLS5InstallerFiles");
      if (installerFilesKept) run.log.write("The installer files of LS5 and later are kept", Kind::Error);
      return !installerFilesKept;
    };
    s.removeLS3_LS4InstallerFiles = [this, record](RunState&) {
      record("removeLS3_LS4InstallerFiles");
      return !oldestInstallerFilesKept;
    };
    s.fixHostFile = [record](RunState&) {
      record("fixHostFile");
      return true;
    };
    s.FolivantFixPermissionRegKeys = [record](RunState&) {
      record("FolivantFixPermissionRegKeys");
      return true;
    };
    s.takeDbBackups = [record](RunState&) {
      record("takeDbBackups");
      return true;
    };
    return s;
  }

  void session(const std::string& id, const std::string& driver, const std::string& name) {
    sessions.sessionIDList.push_back(id);
    sessions.DriverPayloadIDList.push_back(driver);
    sessions.ProductNameList.push_back(name);
  }

  // The menu lines of the last showing: what the console got between LIST_OF_PRODUCTS and
  // CHOOSE.
  std::string lastMenu() const {
    const std::string& out = console->output;
    const std::string list = text(state, Msg::LIST_OF_PRODUCTS);
    const std::size_t start = out.rfind(list);
    if (start == std::string::npos) return "";
    const std::size_t end = out.find(text(state, Msg::CHOOSE), start);
    return out.substr(start + list.size(), end - start - list.size());
  }

  RecordingGenerations recorded;
  // The installer files' removal keeps them, with its error.
  bool installerFilesKept = false;
  bool oldestInstallerFilesKept = false;
  SessionList sessions;
  bool middleRemoved = true;
  bool newestRemoved = true;
};

TEST(MenuChoiceTest, AnswersAreClassified) {
  struct Case {
    std::string entry;
    MenuChoice::Kind kind;
    int number;
  };
  const Case cases[] = {
      {"", MenuChoice::Again, 0},       {"q", MenuChoice::Quit, 0},       {"1", MenuChoice::Number, 1},
      {"3", MenuChoice::Number, 3},     {"+2", MenuChoice::Number, 2},    {"03", MenuChoice::Number, 3},
      {"0", MenuChoice::Again, 0},      {"4", MenuChoice::Again, 0},      {"-1", MenuChoice::Again, 0},
      {"99999999999999999999", MenuChoice::Again, 0},                     {"abc", MenuChoice::Invalid, 0},
      {"2x", MenuChoice::Invalid, 0},   {"1.5", MenuChoice::Invalid, 0},  {"+", MenuChoice::Invalid, 0},
      {"quit", MenuChoice::Invalid, 0}, {"- 1", MenuChoice::Invalid, 0},
  };
  for (const Case& c : cases) {
    const MenuChoice choice = classifyMenuEntry(c.entry, 3);
    EXPECT_EQ(choice.kind, c.kind) << c.entry;
    EXPECT_EQ(choice.number, c.number) << c.entry;
  }
}

// Empty and out-of-range answers show the menu again (window cleared each time); a word ends
// the menu as an unexpected error; the end of input ends the run with exit code 1.
TEST_F(MenusTest, ChoiceInputAtTheMenu) {
  const std::vector<MenuLine> lines{{"One", {}}, {"Two", {}}};
  script({"", "7", " 2 "});
  console->clears = 0;
  EXPECT_EQ(chooseMenuLine(state, lines), 2);
  EXPECT_EQ(console->clears, 3);
  EXPECT_EQ(lastMenu(), "1   One\n2   Two\n");
  // Menu lines are not logged; LIST_OF_PRODUCTS and CHOOSE are.
  EXPECT_FALSE(hasEntry(logEntries(), "1   One"));
  EXPECT_TRUE(hasEntry(logEntries(), "List of products installed on this machine"));

  script({"Q"});
  EXPECT_EQ(chooseMenuLine(state, lines), std::nullopt);
  script({"two"});
  EXPECT_THROW(chooseMenuLine(state, lines), std::runtime_error);
  try {
    chooseMenuLine(state, lines);
    FAIL() << "the end of input must end the run";
  } catch (const RunExit& exit) {
    EXPECT_EQ(exit.code, 1);
    EXPECT_FALSE(exit.waitForEnter);
    EXPECT_TRUE(contains(console->output, text(state, Msg::INFO_QUIT2)));
  }
}

TEST_F(MenusTest, JapaneseCleanAllLineIsShownAndLogged) {
  state.gLanguage = "j";
  console->outputPage = 65001;
  script({"q"});
  removalofAllEntries(state, steps());
  EXPECT_EQ(lastMenu(), "1   Fix Host File\n2   すべて消去\n");
  EXPECT_TRUE(hasEntry(logEntries(), "2   すべて消去"));
  EXPECT_FALSE(hasEntry(logEntries(), "1   Fix Host File"));
}

TEST_F(MenusTest, RemoveSelectedConfirmation) {
  struct Case {
    std::optional<std::string> name;
    std::string id;
    std::string answer;
    bool result;
    std::string shown;      // shown before CONFIRM_REMOVAL
    std::string logLine;    // "" for none
  };
  state.gLanguage = "e";
  const Case cases[] = {
      {std::nullopt, "", "", true, text(state, Msg::WARN_ALL_REMOVAL), ""},
      {std::nullopt, "", "n", false, text(state, Msg::WARN_ALL_REMOVAL), ""},
      {"Alpha", "{P1}", "N", false, "", "The following product will be removed: {P1}"},
      {"Alpha", "", "yes", true, text(state, Msg::INFO_SELECTED_PRODUCT, "Alpha"),
       "The following product will be removed: Alpha"},
      {"Fix Host File", "", "y", true, text(state, Msg::CONFIRM_HOSTFILE_FIX),
       "The following product will be removed: Fix Host File"},
  };
  for (const Case& c : cases) {
    console->output.clear();
    script({c.answer});
    EXPECT_EQ(RemoveSelected(state, c.name, c.id), c.result) << c.answer;
    EXPECT_EQ(console->output, c.shown + text(state, Msg::CONFIRM_REMOVAL) +
                                   text(state, c.result ? Msg::INFO_WAIT : Msg::INFO_QUIT))
        << c.id;
    if (!c.logLine.empty()) {
      EXPECT_TRUE(hasEntry(logEntries(), c.logLine)) << c.logLine;
    }
  }
}

// An answer that cannot be decoded is no answer: read as it stands it would not be "n", which
// confirms the removal. The question is asked again, and the next answer decides; the end of
// input ends the run with nothing confirmed.
TEST_F(MenusTest, AnUndecodableAnswerConfirmsNoRemoval) {
  state.inputDecodingCodePage = 1252;
  const struct Case {
    std::vector<std::string> lines;
    std::optional<bool> result;  // nullopt: the run ends
  } cases[] = {
      {{"\x81", "n"}, false},
      {{"\x81", "y"}, true},
      {{"\x81"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    console->output.clear();
    console->lines.assign(c.lines.begin(), c.lines.end());
    std::optional<bool> result;
    try {
      result = RemoveSelected(state, "Alpha", "{P1}");
    } catch (const RunExit& exit) {
      EXPECT_EQ(exit.code, 1);
      EXPECT_TRUE(contains(console->output, text(state, Msg::INFO_QUIT2)));
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(contains(console->output, text(state, Msg::INFO_WAIT)), c.result == true);
  }
}

// The all-generations menu's numbering, from the installed state, mapped to what each line
// does once confirmed.
TEST_F(MenusTest, AllGenerationsNumberingMapsToActions) {
  struct Case {
    const char* what;
    bool kvq, yav, ruz, oneSession, orphan, middle, newest;
    std::string choice, answer;
    std::string menu;
    Strings calls;
    std::string shownAfter;  // "" for nothing to look for
  };
  const std::string desktop = "Korvo Skyvault Desktop";
  const Case cases[] = {
      {"host-file line after two products", true, false, false, false, false, true, true, "4", "",
       "1   Korvo Skyvault Desktop\n2   Alpha\n3   Tool(19.0)\n4   Fix Host File\n5   Clean All.\n", {"fixHostFile"},
       ""},
      {"desktop line", true, false, false, false, false, true, true, "1", "y",
       "1   Korvo Skyvault Desktop\n2   Alpha\n3   Tool(19.0)\n4   Fix Host File\n5   Clean All.\n",
       {"takeDbBackups", "removeKvq"}, "\nAll the files for Korvo Skyvault Desktop have been removed."},
      {"newest product", false, false, false, false, false, true, true, "2", "y",
       "1   Alpha\n2   Tool(19.0)\n3   Fix Host File\n4   Clean All.\n",
       {"takeDbBackups", "RemoveZTSessionFromDB({Z1}, Tool(19.0))"}, "\nAll the files for Tool have been removed."},
      {"session", false, true, true, true, true, true, false, "2", "y",
       "1   Korvo Application Manager for Win XP & Vista\n2   Old Suite\n3   Alpha\n4   Korvo Id Credentials\n"
       "5   Fix Host File\n6   Clean All.\n",
       {"takeDbBackups", "deleteOrphanEntries", "RemoveSessionFromVorn({S1}, {D1})"},
       "\nAll the files for Old Suite have been removed."},
      {"middle product", false, true, true, true, false, true, false, "3", "y", "",
       {"takeDbBackups", "RemoveLS5SessionFromDB({P1})"}, "\nAll the files for Alpha have been removed."},
      {"credential store", false, true, true, true, false, true, false, "4", "y", "", {"takeDbBackups", "removeRuz"},
       ""},
      {"credential store declined", false, true, true, true, false, true, false, "4", "n", "", {},
       "\nUser has chosen to quit the utility "},
      {"host-file line after the credential store", false, true, true, true, false, true, false, "5", "y", "",
       {"fixHostFile"}, ""},
      {"clean all", false, true, true, true, true, true, true, "7", "",
       "1   Korvo Application Manager for Win XP & Vista\n2   Old Suite\n3   Alpha\n4   Tool(19.0)\n"
       "5   Korvo Id Credentials\n6   Fix Host File\n7   Clean All.\n",
       {"takeDbBackups", "deleteOrphanEntries", "RemoveSessionFromVorn({S1}, {D1})", "RemoveLS5SessionFromDB({P1})",
        "RemoveZTSessionFromDB({Z1}, Tool(19.0))", "removeYAVFiles", "removeRuz", "removeLS5InstallerFiles"},
       ""},
      {"clean all declined", false, true, true, true, true, true, true, "7", "n", "", {}, ""},
  };
  for (const Case& c : cases) {
    recorded = RecordingGenerations();
    recorded.kvq = c.kvq;
    recorded.yav = c.yav;
    recorded.ruz = c.ruz;
    if (c.middle) recorded.bands["LS5"] = {{"{P1}", "Alpha", "1.0"}};
    if (c.newest) {
      recorded.newest = {{"{Z1}", "Tool", "19.0"}};
      recorded.newestInstalled = {"{Z1}"};
    }
    sessions = SessionList();
    if (c.oneSession) session("{S1}", "{D1}", "Old Suite");
    if (c.orphan) sessions.orphanSessionIDList.push_back("{S0}");
    console->output.clear();
    script({c.choice, c.answer});
    removalofAllEntries(state, steps());
    if (!c.menu.empty()) {
      EXPECT_EQ(lastMenu(), c.menu) << c.what;
    }
    EXPECT_EQ(recorded.calls, c.calls) << c.what;
    if (!c.shownAfter.empty()) {
      EXPECT_TRUE(contains(console->output, c.shownAfter)) << c.what;
    }
    EXPECT_FALSE(state.gProductDeleted) << c.what;
  }
  const Strings entries = logEntries();
  EXPECT_TRUE(hasEntry(entries, "1 2. {D1}  Old Suite"));
  EXPECT_TRUE(hasEntry(entries, "2 3. {P1}  Alpha"));
  EXPECT_TRUE(hasEntry(entries, "2 3. {Z1}  Tool(19.0)"));
}

TEST_F(MenusTest, QuittingTheAllGenerationsMenuRemovesNothingNotEvenOrphans) {
  session("{S1}", "{D1}", "Old Suite");
  sessions.orphanSessionIDList.push_back("{S0}");
  recorded.bands["LS6"] = {{"{P1}", "Alpha", "1.0"}};
  script({"q"});
  removalofAllEntries(state, steps());
  EXPECT_TRUE(recorded.calls.empty());
}

// The bands and newest-generation products each workflow lists, with the desktop line only for
// the subscription workflows; "q" leaves with nothing removed and no product deleted.
TEST_F(MenusTest, WorkflowMenuListsTheBandsOfItsWorkflow) {
  const std::pair<std::string, std::string> cases[] = {
      {"LS5-LS5.5", "1   P-LS5\n2   Clean All.\n"},
      {"LS5-LS5.5-LS6", "1   P-LS5\n2   P-LS6\n3   Clean All.\n"},
      {"LS6", "1   P-LS6\n2   Clean All.\n"},
      {"Skyvault",
       "1   Korvo Skyvault Desktop\n2   P-LS6\n3   P-SV\n4   P-SV14\n5   P-SV15\n6   Tool(19.0)\n7   Clean All.\n"},
      {"SV", "1   Korvo Skyvault Desktop\n2   P-SV\n3   Clean All.\n"},
      {"SV14", "1   Korvo Skyvault Desktop\n2   P-SV14\n3   Clean All.\n"},
      {"SV15", "1   Korvo Skyvault Desktop\n2   P-SV15\n3   Tool(19.0)\n4   Clean All.\n"},
  };
  recorded.kvq = true;
  for (const std::string_view band : kBandNames) {
    recorded.bands[std::string(band)] = {{"{" + std::string(band) + "}", "P-" + std::string(band), "1.0"}};
  }
  recorded.newest = {{"{Z1}", "Tool", "19.0"}};
  for (const auto& [workflows, menu] : cases) {
    script({"q"});
    removalofLS5VornBackupEntries(state, workflows, steps());
    EXPECT_EQ(lastMenu(), menu) << workflows;
    EXPECT_TRUE(recorded.calls.empty()) << workflows;
    EXPECT_FALSE(state.gProductDeleted) << workflows;
  }
  EXPECT_TRUE(hasEntry(logEntries(), "response q"));
  EXPECT_TRUE(hasEntry(logEntries(), "2. {LS6}  P-LS6"));
}

TEST_F(MenusTest, WorkflowMenuRemovesOneProductOrNothingWhenDeclined) {
  recorded.kvq = true;
  recorded.bands["SV"] = {{"{P1}", "Alpha", "1.0"}};
  script({"2", "y"});
  removalofLS5VornBackupEntries(state, "SV", steps());
  EXPECT_EQ(recorded.calls, Strings{"RemoveLS5SessionFromDB({P1})"});
  EXPECT_TRUE(contains(console->output, "\nAll the files for Alpha have been removed."));
  EXPECT_TRUE(hasEntry(logEntries(), "*-*-*-*-*-*-* Start removing product : Alpha *-*-*-*-*-*-*"));
  EXPECT_TRUE(state.gProductDeleted);

  // A declined confirmation also counts as a deletion, so that the backup is kept.
  state.gProductDeleted = false;
  recorded.calls.clear();
  script({"1", "n"});
  removalofLS5VornBackupEntries(state, "SV", steps());
  EXPECT_TRUE(recorded.calls.empty());
  EXPECT_TRUE(state.gProductDeleted);
}

// A Clean All says "removed" only of what went: not after a product that stayed, nor after
// installer files that were kept.
TEST_F(MenusTest, WorkflowCleanAllReportsNothingThatStayed) {
  image.folder(state.folders.korvoCommon + "\\VESK");
  recorded.kvq = true;
  recorded.bands["SV"] = {{"{SV}", "Sky", "1.0"}};
  recorded.notRemoved = {"{SV}"};
  middleRemoved = false;
  script({"3", "y"});
  removalofLS5VornBackupEntries(state, "SV", steps());
  EXPECT_EQ(recorded.calls, (Strings{"RemoveLS5SessionFromDB({SV})", "removeKvq"}));
  EXPECT_FALSE(contains(console->output, "have been removed")) << console->output;

  recorded.calls.clear();
  recorded.notRemoved.clear();
  middleRemoved = true;
  installerFilesKept = true;
  console->output.clear();
  script({"3", "y"});
  removalofLS5VornBackupEntries(state, "SV", steps());
  EXPECT_EQ(recorded.calls, (Strings{"RemoveLS5SessionFromDB({SV})", "removeKvq", "removeLS5InstallerFiles"}));
  EXPECT_FALSE(contains(console->output, "have been removed")) << console->output;
}

// A workflow's Clean All removes the family's shared files only when neither generation has a
// product left.
TEST_F(MenusTest, WorkflowCleanAllGating) {
  struct Case {
    std::string workflows;
    bool middleLeft, newestLeft, kvq, ruz, products;
    Strings calls;
    Strings shown;
  };
  const std::string w = "\nAll the files for %s have been removed.";
  const Case cases[] = {
      {"LS5-LS5.5", true, false, false, true, true, {"RemoveLS5SessionFromDB({LS5})"}, {}},
      {"LS5-LS5.5", false, true, false, true, true, {"RemoveLS5SessionFromDB({LS5})"}, {}},
      {"LS5-LS5.5",
       false,
       false,
       false,
       true,
       true,
       {"RemoveLS5SessionFromDB({LS5})", "removeRuz", "removeLS5InstallerFiles"},
       {fillIn(w, {"LS5-LS5.5"})}},
      {"LS5-LS5.5", false, false, false, false, false, {"removeLS5InstallerFiles"},
       {"\nAll the LS installer files have been removed."}},
      {"SV",
       false,
       false,
       true,
       false,
       true,
       {"RemoveLS5SessionFromDB({SV})", "removeKvq", "removeLS5InstallerFiles"},
       {fillIn(w, {"SV"}), "\nAll the LS and Korvo Skyvault files have been removed."}},
      {"SV", true, false, true, true, true, {"RemoveLS5SessionFromDB({SV})", "removeKvq"}, {fillIn(w, {"SV"})}},
  };
  // A leftover of the installers keeps Clean All on offer without products.
  image.folder(state.folders.korvoCommon + "\\VESK");
  for (const Case& c : cases) {
    recorded = RecordingGenerations();
    recorded.kvq = c.kvq;
    recorded.ruz = c.ruz;
    if (c.products) {
      recorded.bands["LS5"] = {{"{LS5}", "Five", "1.0"}};
      recorded.bands["SV"] = {{"{SV}", "Sky", "1.0"}};
    }
    middleRemoved = !c.middleLeft;
    newestRemoved = !c.newestLeft;
    console->output.clear();
    const int cleanAll = (c.products ? 2 : 1) + (c.kvq && c.workflows == "SV" ? 1 : 0);
    script({std::to_string(cleanAll), "y"});
    removalofLS5VornBackupEntries(state, c.workflows, steps());
    EXPECT_EQ(recorded.calls, c.calls) << c.workflows << c.middleLeft << c.newestLeft;
    for (const std::string& shown : c.shown) EXPECT_TRUE(contains(console->output, shown)) << shown;
    if (c.shown.empty()) {
      EXPECT_FALSE(contains(console->output, "have been removed")) << c.workflows;
    }
  }
  EXPECT_TRUE(hasEntry(logEntries(), "User selected: 'Clean All'"));
}

TEST_F(MenusTest, WorkflowMenuWithNothingInstalledOrTheCredentialStore) {
  script({""});
  removalofLS5VornBackupEntries(state, "LS6", steps());
  EXPECT_TRUE(contains(console->output, text(state, Msg::INFO_NO_SESSION)));
  EXPECT_TRUE(console->lines.empty());
  EXPECT_FALSE(state.gProductDeleted);

  const struct {
    bool installed;
    std::string answer;
    Strings calls;
    std::string logLine;
  } cases[] = {
      {true, "y", {"removeRuz"}, ""},
      {true, "n", {}, "Ruz database could not be removed"},
      {false, "", {}, ""},
  };
  for (const auto& c : cases) {
    recorded.calls.clear();
    recorded.ruz = c.installed;
    console->output.clear();
    script({c.answer});
    removalofLS5VornBackupEntries(state, "RuzDB", steps());
    EXPECT_EQ(recorded.calls, c.calls) << c.answer;
    EXPECT_EQ(contains(console->output, "\nAll the files for Korvo Id Credentials have been removed."),
              c.installed && c.answer == "y");
    EXPECT_EQ(contains(console->output, text(state, Msg::INFO_NO_SESSION)), !c.installed);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(hasEntry(logEntries(), c.logLine));
    }
    EXPECT_FALSE(state.gProductDeleted);
  }
}

// Whether a generation is left is asked of its database's file: only a file that is not there
// holds no product; one whose place cannot be looked at (a link on the way to the database
// folder) may hold any, and the Clean All's family-wide steps stay.
TEST_F(MenusTest, ADatabaseThatCannotBeLookedAtHoldsProducts) {
  const MenuSteps real = realMenuSteps();
  EXPECT_TRUE(real.allLS5ProductsRemoved(state));
  EXPECT_TRUE(real.allZTProductsRemoved(state));
  image.link(kVornFolder, "C:\\Nowhere");
  EXPECT_FALSE(real.allLS5ProductsRemoved(state));
  EXPECT_FALSE(real.allZTProductsRemoved(state));
  EXPECT_TRUE(state.log.errorEncountered());
}

// A database left without products keeps Clean All on offer. It is looked for where the run
// reads the databases: below the machine's common program-files folder, which need not be the
// folder the environment names.
TEST_F(MenusTest, ADatabaseWithoutProductsInTheDatabaseFolderKeepsCleanAllOnOffer) {
  state.folders.korvoCommon = "D:\\Common Files\\Korvo";
  image.folder(kVornFolder);
  { testing_support::PdbFixture pdb(1, kVornFolder); }
  script({"q"});
  removalofLS5VornBackupEntries(state, "LS6", steps());
  EXPECT_EQ(lastMenu(), "1   Clean All.\n");
  EXPECT_FALSE(contains(console->output, text(state, Msg::INFO_NO_SESSION)));
  EXPECT_TRUE(recorded.calls.empty());
}

// The oldest-generation menu over a real vorn.db (its sessions table is what decides whether
// there is anything to list); the sessions and removals are recorded.
class OldestMenuTest : public MenusTest {
 protected:
  void SetUp() override {
    image.folder(kVornFolder);
    state.gLSInstallerType = "LS4";
  }
  void vornWithSessionsTable() { testing_support::VornFixture vorn(2, kVornFolder); }

  // Runs the menu; the exit code when it ended the run, nullopt when it returned.
  std::optional<int> runMenu(std::initializer_list<std::string> input) {
    script(input);
    try {
      removalofVornBackupEntries(state, kVornPath, steps());
      return std::nullopt;
    } catch (const RunExit& exit) {
      EXPECT_FALSE(exit.waitForEnter);
      return exit.code;
    }
  }
};

TEST_F(OldestMenuTest, NothingToListEndsTheRunWithOne) {
  // Each state builds on the one before it.
  const std::function<void()> setups[] = {
      [] {},                                                      // no vorn.db
      [this] { vornWithSessionsTable(); },                        // no session
      [this] { sessions.orphanSessionIDList = {"{S0}"}; },        // an orphan only
  };
  for (const auto& setup : setups) {
    setup();
    console->output.clear();
    EXPECT_EQ(runMenu({""}), 1);
    EXPECT_TRUE(contains(console->output, text(state, Msg::INFO_NO_SESSION)));
    EXPECT_TRUE(console->lines.empty()) << "the wait reads a line";
    EXPECT_TRUE(recorded.calls.empty());
    EXPECT_TRUE(state.log.isClosed());
  }
}

// A copy without the tables the menu reads holds sessions nobody knows of, not none: the error
// names it, and the menu ends without a word of "no session" and without a removal.
TEST_F(OldestMenuTest, ACopyWithoutItsTablesIsAnErrorNotNoSession) {
  { testing_support::VornFixture vorn(0, kVornFolder); }
  EXPECT_EQ(runMenu({""}), std::nullopt);
  EXPECT_FALSE(contains(console->output, text(state, Msg::INFO_NO_SESSION)));
  EXPECT_TRUE(hasEntry(logEntries(), "The database " + kVornPath + " cannot be read: no such table: pcd_meta"));
  EXPECT_TRUE(state.log.errorEncountered());
  EXPECT_TRUE(recorded.calls.empty());
  EXPECT_FALSE(state.gProductDeleted);
}

TEST_F(OldestMenuTest, OneSessionThenThePlayerQuestionThenTheAccessRepair) {
  vornWithSessionsTable();
  session("{S1}", "{D1}", "Old Suite");
  session("{S2}", "{D2}", "Older Suite");
  sessions.orphanSessionIDList.push_back("{S0}");
  EXPECT_EQ(runMenu({"2", "", "y"}), std::nullopt);
  EXPECT_EQ(lastMenu(), "1   Old Suite\n2   Older Suite\n3   Clean All.\n");
  EXPECT_EQ(recorded.calls, (Strings{"deleteOrphanEntries", "RemoveSessionFromVorn({S2}, {D2})",
                                     "removeQPCodes(silent)", "FolivantFixPermissionRegKeys"}));
  EXPECT_TRUE(contains(console->output, "\nProducts removed : \n1.   Older Suite\n"));
  EXPECT_TRUE(contains(console->output, text(state, Msg::INFO_SELECTED_PRODUCT, "Older Suite")));
  EXPECT_TRUE(state.gProductDeleted);
  const Strings entries = logEntries();
  EXPECT_TRUE(hasEntry(entries, "The following session will be removed: {S2}"));
  EXPECT_TRUE(hasEntry(entries, "User confirmation on removing Korvo Glimra Player ProductCodes : YES"));
  EXPECT_FALSE(state.vorn && state.vorn->isOpen());
}

TEST_F(OldestMenuTest, CleanAllListsOnlyTheSessionsRemoved) {
  vornWithSessionsTable();
  session("{S1}", "{D1}", "Old Suite");
  session("{S2}", "{D2}", "Older Suite");
  recorded.failIn = "RemoveSessionFromVorn({S1}";
  EXPECT_EQ(runMenu({"3", "y", "n"}), std::nullopt);
  // A session that stays keeps the installer files, and "All ... removed" is not said.
  EXPECT_EQ(recorded.calls, (Strings{"RemoveSessionFromVorn({S1}, {D1})", "RemoveSessionFromVorn({S2}, {D2})",
                                     "FolivantFixPermissionRegKeys"}));
  EXPECT_TRUE(contains(console->output, "\nProducts removed : \n1.   Older Suite\n"));
  EXPECT_FALSE(contains(console->output, "All the LS3/LS4 products"));
  EXPECT_TRUE(contains(console->output, text(state, Msg::WARN_ALL_REMOVAL)));
  EXPECT_TRUE(hasEntry(logEntries(), "User confirmation on removing Korvo Glimra Player ProductCodes : NO"));
  EXPECT_TRUE(state.gProductDeleted);
}

// "All the LS3/LS4 products and LS installer files have been removed" follows from what the
// removals returned: every session, then the installer files.
TEST_F(OldestMenuTest, AllRemovedIsSaidOnlyWhenTheInstallerFilesWentToo) {
  vornWithSessionsTable();
  session("{S1}", "{D1}", "Old Suite");
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "installer files kept" : "installer files removed");
    oldestInstallerFilesKept = kept;
    recorded.calls.clear();
    console->output.clear();
    EXPECT_EQ(runMenu({"2", "y", "n"}), std::nullopt);
    EXPECT_EQ(recorded.calls, (Strings{"RemoveSessionFromVorn({S1}, {D1})", "removeLS3_LS4InstallerFiles",
                                       "FolivantFixPermissionRegKeys"}));
    EXPECT_EQ(contains(console->output, "All the LS3/LS4 products"), !kept);
    EXPECT_EQ(contains(console->output, "\nProducts removed : \n1.   Old Suite\n"), kept);
  }
}

TEST_F(OldestMenuTest, DeclinedOrQuitRemovesNothing) {
  vornWithSessionsTable();
  session("{S1}", "{D1}", "Old Suite");
  sessions.orphanSessionIDList.push_back("{S0}");
  EXPECT_EQ(runMenu({"q"}), std::nullopt);
  EXPECT_TRUE(recorded.calls.empty());
  EXPECT_FALSE(state.gProductDeleted);

  EXPECT_EQ(runMenu({"1", "n"}), 1);
  EXPECT_TRUE(recorded.calls.empty());
  EXPECT_TRUE(contains(console->output, text(state, Msg::INFO_QUIT2)));
  EXPECT_FALSE(state.gProductDeleted);
}

// A removal that fails part-way has changed the databases all the same: the flag that keeps the
// copies taken before the menu is set before anything goes.
TEST_F(OldestMenuTest, ARemovalThatFailsPartWayKeepsTheBackup) {
  vornWithSessionsTable();
  session("{S1}", "{D1}", "Old Suite");
  MenuSteps failing = steps();
  failing.removeLS3_LS4InstallerFiles = [](RunState&) -> bool { throw std::runtime_error("installer files"); };
  script({"2", "y"});
  EXPECT_THROW(removalofVornBackupEntries(state, kVornPath, failing), std::runtime_error);
  EXPECT_EQ(recorded.calls, Strings{"RemoveSessionFromVorn({S1}, {D1})"});
  EXPECT_TRUE(state.gProductDeleted);

  state.gProductDeleted = false;
  recorded.calls.clear();
  recorded.bands["SV"] = {{"{P1}", "Alpha", "1.0"}};
  recorded.failIn = "RemoveLS5SessionFromDB";
  script({"1", "y"});
  EXPECT_THROW(removalofLS5VornBackupEntries(state, "SV", steps()), std::runtime_error);
  EXPECT_EQ(recorded.calls, Strings{"RemoveLS5SessionFromDB({P1})"});
  EXPECT_TRUE(state.gProductDeleted);
}

// Whole dialogues in-process with the program's own steps, on a machine with an oldest-generation
// session (and an orphan session), an LS5 and an LS6 product.
class MenuDialogueTest : public front_testing::FrontFixture {
 protected:
  static constexpr const char* kDriver = "{A0000000-0000-0000-0000-000000000001}";
  static constexpr const char* kOrphanDriver = "{A0000000-0000-0000-0000-000000000002}";
  static constexpr const char* kFive = "{B0000000-0000-0000-0000-000000000001}";
  static constexpr const char* kFivePayload = "{B0000000-0000-0000-0000-000000000002}";
  static constexpr const char* kSix = "{B0000000-0000-0000-0000-000000000003}";
  static constexpr const char* kSixPayload = "{B0000000-0000-0000-0000-000000000004}";
  const std::string kProducts = "C:\\Program Files (x86)\\Korvo";

  MenuDialogueTest() {
    // Without the access tool the oldest generation's access repair only logs that it cannot
    // start it, instead of a hundred runs.
    for (const char* name : {"Brackle.exe", "Morrel.exe", "Tarnwick.dll", "Ashcombe.dll"}) installBuilt(name);
    // Brackle and Ashcombe find their databases below the Common Files folder.
    image.setConfig("shell_folders", "csidl_43", pellow_testing::kCommonFiles);
    image.setConfig("shell_folders", "csidl_44", pellow_testing::kCommonFiles);
    machine::reloadMachineConfig();
    {
      testing_support::VornFixture vorn(2, kVornFolder);
      vorn.payload(kDriver, "Old Suite", "3.0");
      vorn.payload(kOrphanDriver, "Lost", "1.0");
      vorn.collection("{C1}", kDriver);
      vorn.membership("{C1}", kDriver, 2);
      vorn.collectionData("{C1}", 0, "productName", "Old Suite");
      vorn.collection("{C0}", kOrphanDriver);
      vorn.membership("{C0}", kOrphanDriver, 2);
    }
    {
      testing_support::MediaFixture media(1, kVornFolder, VorniFlavour::Windows);
      testing_support::PdbFixture pdb(1, kVornFolder);
      for (const auto& [suite, payload, name] : {std::tuple{kFive, kFivePayload, "Five"}, {kSix, kSixPayload, "Six"}}) {
        media.suite(suite, std::string(name) + " Suite");
        media.payload(payload, std::string(name) + " Payload");
        media.suitePayload(suite, payload);
        pdb.payload(payload, std::string(name) + " Payload");
        pdb.userAction(suite);
      }
      media.payloadData(kSix, 0, "DEVersion", "6.0");
    }
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Products>\n";
    for (const auto& [name, version] : std::vector<std::pair<std::string, std::string>>{
             {"Old Suite", "3.0"}, {"Five Payload", "1.0"}, {"Six Payload", "1.0"}}) {
      image.file(kProducts + "\\" + name + "\\file.txt", name);
      list += "<Product productName=\"" + name + "\" version=\"" + version + "\"><Folders><folder>[KorvoProgramFiles]/" +
              name + "</folder></Folders></Product>\n";
    }
    list +=
        "<Product productName=\"LS5Installer\" version=\"LS5\"><Files><file>[KorvoCommon]/vorn/pdb.db</file>"
        "<file>[KorvoCommon]/vorn/Media_db.db</file></Files></Product>\n</Products>\n";
    image.file(std::string(pellow_testing::kProgramFolder) + "\\Brindlow.xml", list);
  }
  ~MenuDialogueTest() override {
    if (HasFailure()) std::cerr << logBytes() << "\n";
  }

  // Runs the program in-process with its own steps and the console lines `input`.
  int runProgram(const std::vector<std::string>& input) {
    screen.lines.assign(input.begin(), input.end());
    screen.output.clear();
    return pellow::run({front_testing::kProgram}, std::make_unique<front_testing::ForwardingConsole>(screen));
  }

  bool installed(const std::string& name) const { return image.exists(kProducts + "\\" + name); }
  Strings sessionsLeft() const {
    Strings ids;
    std::unique_ptr<Db> vorn = Db::openExisting(kVornPath, InstallerDatabase::Vorn);
    for (const DbRow& row : vorn->allRows("SELECT collectionID FROM zelp_collection ORDER BY collectionID")) {
      ids.push_back(row[0]);
    }
    return ids;
  }
  bool database(const char* name) const { return image.exists(std::string(kVornFolder) + "\\" + name); }
};

TEST_F(MenuDialogueTest, AllGenerationsMenuRemovesOneProductAfterTheBackup) {
  // 1 Old Suite, 2 Five Suite, 3 Six Suite, 4 Fix Host File, 5 Clean All; an empty answer confirms.
  EXPECT_EQ(runProgram({"e", "y", "1", "2", ""}), 0);
  EXPECT_TRUE(contains(screen.output, "1   Old Suite\n2   Five Suite\n3   Six Suite\n4   Fix Host File\n5   Clean All.\n"));
  EXPECT_TRUE(contains(screen.output, "\nAll the files for Five Suite have been removed."));
  EXPECT_FALSE(installed("Five Payload"));
  EXPECT_TRUE(installed("Six Payload"));
  EXPECT_TRUE(installed("Old Suite"));
  EXPECT_EQ(sessionsLeft(), (Strings{"{C0}", "{C1}"}));
  for (const char* name : {"pdb.db", "Media_db.db", "vorn.db"}) {
    EXPECT_TRUE(image.exists(kRunBackup + "\\" + name)) << name;
  }
}

TEST_F(MenuDialogueTest, QuittingAnyMenuRemovesNothing) {
  const std::pair<std::string, int> menus[] = {{"1", 0}, {"10", 0}, {"9", 0}};
  for (const auto& [option, code] : menus) {
    EXPECT_EQ(runProgram({"e", "y", option, "q"}), code) << option;
    for (const char* name : {"Old Suite", "Five Payload", "Six Payload"}) EXPECT_TRUE(installed(name)) << name;
    EXPECT_EQ(sessionsLeft(), (Strings{"{C0}", "{C1}"})) << option;
    EXPECT_FALSE(image.exists(kRunBackup)) << option;
  }
}

TEST_F(MenuDialogueTest, OldestGenerationMenuRemovesTheSessionAndItsOrphan) {
  EXPECT_EQ(runProgram({"e", "y", "10", "1", "y", "n"}), 0);
  EXPECT_TRUE(contains(screen.output, "\nProducts removed : \n1.   Old Suite\n"));
  EXPECT_FALSE(installed("Old Suite"));
  EXPECT_TRUE(sessionsLeft().empty());
  EXPECT_TRUE(image.exists(kRunBackup + "\\vorn.db"));
  EXPECT_TRUE(hasEntry(lastSessionEntries(), "User confirmation on removing Korvo Glimra Player ProductCodes : NO"));
}

TEST_F(MenuDialogueTest, WorkflowMenuRemovesOneProduct) {
  // LS5-LS5.5-LS6: 1 Five Suite, 2 Six Suite, 3 Clean All.
  EXPECT_EQ(runProgram({"e", "y", "8", "2", "y"}), 0);
  EXPECT_TRUE(contains(screen.output, "\nAll the files for Six Suite have been removed."));
  EXPECT_FALSE(installed("Six Payload"));
  EXPECT_TRUE(installed("Five Payload"));
  EXPECT_TRUE(image.exists(kRunBackup + "\\pdb.db"));
}

TEST_F(MenuDialogueTest, WorkflowCleanAllKeepsTheDatabasesWhileLS6ProductsRemain) {
  // LS5-LS5.5: 1 Five Suite, 2 Clean All.
  EXPECT_EQ(runProgram({"e", "y", "9", "2", "y"}), 0);
  EXPECT_FALSE(installed("Five Payload"));
  EXPECT_TRUE(installed("Six Payload"));
  EXPECT_TRUE(database("pdb.db"));
  EXPECT_TRUE(database("Media_db.db"));

  // With the LS6 product gone as well, the next Clean All takes the installer files.
  EXPECT_EQ(runProgram({"e", "y", "7", "2", "y"}), 0);
  EXPECT_FALSE(installed("Six Payload"));
  EXPECT_FALSE(database("pdb.db"));
  EXPECT_FALSE(database("Media_db.db"));
  EXPECT_TRUE(contains(screen.output, "\nAll the LS installer files have been removed."));
}

// The built program with its standard input closed after the main-menu choice: the end of input
// at the product menu ends the run with exit code 1 and nothing removed.
TEST_F(MenuDialogueTest, BuiltProgramEndsAtTheEndOfInputInAMenu) {
  installBuilt("Pellow.exe");
  testing_support::ProgramOptions options;
  options.imageRoot = image.root();
  options.standardInput = "e\ny\n1\n";
  options.environment["MACHINE_EXE"] = front_testing::kProgram;
  const testing_support::ProgramRun run =
      testing_support::runProgram(image.host(front_testing::kProgram), {}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  EXPECT_TRUE(contains(run.standardOutput, "1   Old Suite\n")) << run.standardOutput;
  EXPECT_TRUE(contains(run.standardOutput, "\n User has chosen to quit Korvo Skyvault Cleaner Tool "));
  for (const char* name : {"Old Suite", "Five Payload", "Six Payload"}) EXPECT_TRUE(installed(name)) << name;
  EXPECT_EQ(sessionsLeft(), (Strings{"{C0}", "{C1}"}));
}

}  // namespace
}  // namespace pellow
