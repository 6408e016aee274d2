/*
 * Drives pellow::run end to end through the fixture's scripted console and fake Generations. It
 * checks exit codes, screen output, log entries, the recorded generation calls and the backup
 * folder on the image. Each run gets its console input as a list of lines; dialogue() puts the
 * language and licence answers first, so menu entries follow them. generations.menuAction lets a
 * test act inside a removal step, and generations.calls is cleared before each case because the
 * fixture object lasts through a test's whole loop. The cases cover the menu, the licence prompt,
 * the silent roads, parser fallbacks, a missing folder or text, and Ctrl+C.
 */
#include "wincleaner/Pellow/front/App.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/image/Faults.h"
#include "platform/win/Environment.h"
#include "testing/ScopedEnvironment.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/front/tests/FrontTesting.h"

namespace front_testing {
namespace {

using pellow_testing::kCommonFiles;
using pellow_testing::kProgramFolder;
using pellow_testing::kVornFolder;

// The answers to the language prompt ("e", English) and the licence prompt ("y", accept).
const std::string kLicenceYes[] = {"e", "y"};
// Every run, whichever road it takes, must log this line exactly once.
const std::string kEndSession = "*=*=*=*=*=*=*=*=* :: End Session :: *=*=*=*=*=*=*=*=*=*=*";

std::vector<std::string> dialogue(std::initializer_list<std::string> menuInput) {
  std::vector<std::string> lines(std::begin(kLicenceYes), std::end(kLicenceYes));
  lines.insert(lines.end(), menuInput);
  return lines;
}

// The search restarts one past each find, so overlapping copies count too: "aaa" holds "aa" twice.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// Counts whole entries equal to `text`, not entries that merely contain it.
std::size_t countEntries(const std::vector<std::string>& entries, const std::string& text) {
  return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), text));
}

class AppTest : public FrontFixture {};

TEST_F(AppTest, MainMenuEntries) {
  struct Case {
    std::vector<std::string> menuInput;
    int code;
    std::size_t menusShown;
    std::vector<std::string> calls;
    std::string shown;
  };
  const std::string ls6 = "removalofLS5VornBackupEntries(LS6)";
  // A menu text counts only as a whole number from 1 to 13 after trimming. "", "0", "14", "-3" and
  // an overflowing number each show the menu again, giving six menus before "7". "abc" and "7abc"
  // quit with code 1, and end of input acts like choosing 13.
  const Case cases[] = {
      {{" 7 "}, 0, 1, {ls6}, "Korvo Skyvault Cleaner Tool completed successfully"},
      {{"", "0", "14", "-3", "99999999999999999999", "7"}, 0, 6, {ls6}, "completed successfully"},
      {{"abc"}, 1, 1, {}, "\nInvalid Entry. Korvo Skyvault Cleaner Tool will quit now."},
      {{"7abc"}, 1, 1, {}, "\nInvalid Entry. Korvo Skyvault Cleaner Tool will quit now."},
      {{"13"}, 1, 1, {}, "\n User has chosen to quit Korvo Skyvault Cleaner Tool "},
      {{}, 1, 1, {}, "\n User has chosen to quit Korvo Skyvault Cleaner Tool "},
  };
  for (const Case& c : cases) {
    generations.calls.clear();
    std::vector<std::string> input = dialogue({});
    input.insert(input.end(), c.menuInput.begin(), c.menuInput.end());
    const RunResult result = run({}, input);
    // With no menu input the label names the case instead of indexing an empty list.
    const std::string label = c.menuInput.empty() ? "(end of input)" : c.menuInput.back();
    EXPECT_EQ(result.code, c.code) << label;
    EXPECT_EQ(count(result.output, "Choose from one of the following options to clean up :"), c.menusShown) << label;
    EXPECT_EQ(generations.calls, c.calls) << label;
    EXPECT_NE(result.output.find(c.shown), std::string::npos) << label;
    EXPECT_EQ(countEntries(result.entries, kEndSession), 1u) << label;
  }
}

TEST_F(AppTest, MainMenuTextsAndDispatch) {
  image.file(std::string(kVornFolder) + "\\vorn.db", "db");
  struct Case {
    std::string entry;
    std::vector<std::string> moreInput;
    std::string call;
    std::string installerType;
    std::string logLine;
  };
  const std::string vornPath = std::string(kVornFolder) + "\\vorn.db";
  // Each entry maps to one Generations call and the installer type that call sees. Entry 2 also
  // answers "y" to a further question, and its installer type is not checked below. Entry 10 needs
  // the vorn.db placed above to reach its call.
  const Case cases[] = {
      {"1", {}, "removalofAllEntries", "All", "User selected: All"},
      {"2", {"y"}, "removeQPCodes(silent)", "GlimraPlayer", "User selected: GlimraPlayer"},
      {"3", {}, "removalofLS5VornBackupEntries(Skyvault)", "LS5", "User selected: SV Apps, Skyvault & LS6 Products"},
      {"4", {}, "removalofLS5VornBackupEntries(SV15)", "LS5", "User selected: SV Apps"},
      {"5", {}, "removalofLS5VornBackupEntries(SV14)", "LS5", "User selected: SV 2014 Apps only"},
      {"6", {}, "removalofLS5VornBackupEntries(SV)", "LS5", "User selected: Skyvault only"},
      {"7", {}, "removalofLS5VornBackupEntries(LS6)", "LS5", "User selected: LS6 Only"},
      {"8", {}, "removalofLS5VornBackupEntries(LS5-LS5.5-LS6)", "LS5", "User selected: LS5-LS5.5-LS6"},
      {"9", {}, "removalofLS5VornBackupEntries(LS5-LS5.5)", "LS5", "User selected: LS5-LS5.5"},
      {"10", {}, "removalofVornBackupEntries(" + vornPath + ")", "LS4", "User selected: LS3/LS4"},
      {"11", {}, "removalofLS5VornBackupEntries(RuzDB)", "LS5", "User selected: Korvo Id Credentials"},
  };
  std::string installerType;
  // The hook runs inside the fake's call, so it records the type the state held at that moment.
  generations.menuAction = [&](pellow::RunState& state) { installerType = state.gLSInstallerType; };
  for (const Case& c : cases) {
    generations.calls.clear();
    installerType.clear();
    std::vector<std::string> input = dialogue({c.entry});
    input.insert(input.end(), c.moreInput.begin(), c.moreInput.end());
    const RunResult result = run({}, input);
    EXPECT_EQ(result.code, 0) << c.entry;
    EXPECT_EQ(generations.calls, std::vector<std::string>{c.call}) << c.entry;
    EXPECT_TRUE(hasEntry(result.entries, c.logLine)) << c.entry;
    if (!c.call.starts_with("removeQP")) {
      EXPECT_EQ(installerType, c.installerType) << c.entry;
    }
  }
  // The whole menu is matched verbatim, spacing and the final prompt included.
  const std::string menu =
      "\n\nChoose from one of the following options to clean up :\n1.  All\n2.  Korvo Glimra Player 10.2\n3.  SV Apps, "
      "Skyvault & LS6 Products\n4.  SV Apps\n5.  SV 2014 Apps only\n6.  Skyvault only\n7.  LS6 only\n8.  "
      "LS5-LS5.5-LS6\n9.  LS5-LS5.5\n10. LS3, LS4\n11. Korvo Id credentials\n12. Fix Host File\n13. Quit\n\nChoice :> ";
  EXPECT_NE(run({}, dialogue({"13"})).output.find(menu), std::string::npos);
}

TEST_F(AppTest, LanguageAndLicence) {
  struct Case {
    std::vector<std::string> input;
    int code;
    std::string shown;
  };
  // Language answers are trimmed and case-insensitive (" E ", "Y"), and an unknown one ("x") asks
  // again. A licence answer other than y or n ("yes", "") asks again, while "n" or end of input
  // quits with code 1.
  const Case cases[] = {
      {{"x", " E ", "Y", "13"}, 1, "\nDisplaying the Korvo End User License Agreement\nThe licence, in English.\nSecond line.\n"},
      {{"e", "yes", "", "y", "13"}, 1, "\n\nChoice :> "},
      {{"e", "n"}, 1, "\n User has chosen to quit Korvo Skyvault Cleaner Tool "},
      {{"j", "y", "13"}, 1, "\nコルヴォエンドユーザー使用許諾契約書を表示\n日本語の使用許諾。\n"},
      {{"e"}, 1, "\n User has chosen to quit Korvo Skyvault Cleaner Tool "},
  };
  for (const Case& c : cases) {
    const RunResult result = run({}, c.input);
    EXPECT_EQ(result.code, c.code) << c.input.front();
    EXPECT_NE(result.output.find(c.shown), std::string::npos) << c.input.front() << "\n" << result.output;
    // Asserts only that a run not ending in the menu's "13" never reached the "Choice" prompt; for
    // the others the comparison is with itself.
    EXPECT_EQ(result.output.find("Choice"), c.input.back() == "13" ? result.output.find("Choice") : std::string::npos);
  }
  const RunResult first = run({}, {"x", "e", "n"});
  // The rejected "x" shows the language prompt a second time, each time after a screen clear.
  EXPECT_EQ(count(first.output, "<clear>\n\tPlease choose a language:\n\n\t\te: English\n\t\tj: Japanese (日本語)\n\n>: "),
            2u);
  EXPECT_TRUE(hasEntry(first.entries, "Language selected: English"));
}

TEST_F(AppTest, EndOfInputAtTheFinalWaitKeepsTheExitCode) {
  // Without a final Enter the run keeps code 0, logs no quit, and ends its log with the 57-dash
  // rule.
  const RunResult result = run({}, dialogue({"7"}));  // nothing left for the final wait
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(countEntries(result.entries, kEndSession), 1u);
  EXPECT_FALSE(hasEntry(result.entries, "User has chosen to quit Korvo Skyvault Cleaner Tool"));
  EXPECT_EQ(result.entries.back(), std::string(57, '-'));
  EXPECT_TRUE(result.output.ends_with("\n\nPlease click 'Enter' to quit Korvo Skyvault Cleaner Tool"));
}

TEST_F(AppTest, OptionTenWithoutVornWaitsTwiceAndEndsWithZero) {
  // With no vorn.db on the image, option 10 finds no session, waits for two Enters and makes no
  // call. Both "" lines are used, and no log path is shown.
  const RunResult result = run({}, dialogue({"10", "", ""}));
  EXPECT_EQ(result.code, 0);
  EXPECT_TRUE(generations.calls.empty());
  EXPECT_NE(result.output.find("\nThere is no session to delete. Korvo Skyvault Cleaner Tool will quit."),
            std::string::npos);
  EXPECT_EQ(result.output.find("LOG FILE SAVED TO"), std::string::npos);
  EXPECT_TRUE(screen.lines.empty());
}

TEST_F(AppTest, ParserErrorsFallBackToTheDialogue) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // Each parser error is logged and the run falls back to the dialogue, where "2" then "n"
  // declines the player removal. The logged error turns the end text into "completed with ERRORS!"
  // while the code stays 0. A refused value is reported as given, spaces included.
  const Case cases[] = {
      {{"--remove=ALL"}, "ERROR: option --remove not a unique prefix"},
      {{"--removeAll"}, "ERROR: option --removeAll requires argument"},
      {{"stray"}, "ERROR: option stray not recognized"},
      {{"-"}, "ERROR: option - not recognized"},
      {{"--removeAll=ALL", "--bogus"}, "ERROR: option --bogus not recognized"},
      {{"--removeAll=ALLX"}, "ERROR: ALLX not recognized value."},
      {{"--removeAll= allx "}, "ERROR:  allx  not recognized value."},
  };
  placeDatabases();
  for (const Case& c : cases) {
    generations.calls.clear();
    const RunResult result = run(c.arguments, dialogue({"2", "n"}));
    EXPECT_EQ(result.code, 0) << c.error;
    EXPECT_TRUE(hasEntry(result.entries, c.error)) << c.error;
    EXPECT_TRUE(hasEntry(result.entries, "Falling back to UI Mode.")) << c.error;
    EXPECT_TRUE(generations.calls.empty()) << c.error;
    EXPECT_NE(result.output.find("\n\nKorvo Skyvault Cleaner Tool completed with ERRORS!"), std::string::npos);
    EXPECT_FALSE(image.exists(kRunBackup)) << c.error;
  }
}

TEST_F(AppTest, OnlyTheFirstOptionDecides) {
  placeDatabases();
  // Only the first parsed option picks the road. With --removeQP first, nothing is removed, no
  // backup folder is made, and "--removeAll=ALL" appears only in the logged arguments.
  const RunResult result = run({"--removeQP=1", "--removeAll=ALL"}, {});
  EXPECT_EQ(result.code, 0);
  EXPECT_TRUE(generations.calls.empty());
  EXPECT_EQ(result.output, "\n");
  EXPECT_TRUE(hasEntry(result.entries, "args provided: [('--removeQP', '1'), ('--removeAll', 'ALL')]"));
  EXPECT_FALSE(image.exists(kRunBackup));
}

TEST_F(AppTest, RemoveAllRunsTheValuesSteps) {
  struct Case {
    std::vector<std::string> arguments;
    bool kvq, yav, ruz;
    std::vector<std::string> calls;
  };
  // Each case sets which of the three products the fake reports installed and expects runSteps's
  // calls in order. A value may come as a separate argument and keeps its quotes until normalised.
  // KORVOIDCREDENTIALS without ruz calls nothing, and "--removeQP=0" adds no player removal.
  const Case cases[] = {
      {{"--removeAll= all "}, true, true, true,
       {"silentRemoveAllLS3_LS4", "removeKvq", "removeRuz", "silentRemoveAllZT(SV15)",
        "silentRemoveAllLS5(LS5-LS6-SV-SV14-SV15)"}},
      {{"--removeAll", "\"ALL\""}, false, true, false,
       {"silentRemoveAllLS3_LS4", "removeYAVFiles", "silentRemoveAllZT(SV15)",
        "silentRemoveAllLS5(LS5-LS6-SV-SV14-SV15)"}},
      {{"--removeAll='ls6'"}, true, true, true, {"silentRemoveAllLS5(LS6)"}},
      {{"--removeAll=LS3_LS4"}, true, true, true, {"silentRemoveAllLS3_LS4"}},
      {{"--removeAll=LS5-LS5.5"}, false, false, false, {"silentRemoveAllLS5(LS5-LS5.5)"}},
      {{"--removeAll=ls5-ls5.5-ls6"}, false, false, false, {"silentRemoveAllLS5(LS5-LS5.5-LS6)"}},
      {{"--removeAll=SkyvaultLS6Products"}, true, false, false,
       {"removeKvq", "silentRemoveAllLS5(SV)", "silentRemoveAllLS5(SV14)", "silentRemoveAllLS5(SV15)",
        "silentRemoveAllZT(SV15)", "silentRemoveAllLS5(LS6)"}},
      {{"--removeAll=KORVOIDCREDENTIALS"}, true, true, false, {}},
      {{"--removeAll=KORVOIDCREDENTIALS"}, false, false, true, {"removeRuz"}},
      {{"--removeAll=ALL", "--removeQP=1"}, false, false, false,
       {"silentRemoveAllLS3_LS4", "silentRemoveAllZT(SV15)", "silentRemoveAllLS5(LS5-LS6-SV-SV14-SV15)",
        "removeQPCodes(silent)"}},
      {{"--removeAll=ALL", "--removeQP=0"}, false, false, false,
       {"silentRemoveAllLS3_LS4", "silentRemoveAllZT(SV15)", "silentRemoveAllLS5(LS5-LS6-SV-SV14-SV15)"}},
  };
  placeDatabases();
  for (const Case& c : cases) {
    generations.calls.clear();
    generations.kvq = c.kvq;
    generations.yav = c.yav;
    generations.ruz = c.ruz;
    const RunResult result = run(c.arguments, {});
    const std::string label = c.arguments.front();
    EXPECT_EQ(result.code, 0) << label;
    EXPECT_EQ(generations.calls, c.calls) << label;
    EXPECT_EQ(result.output, "\nExit Code: 0\n") << label;
    // Every database is copied unchanged into the run's backup folder before any step.
    for (const char* name : {"pdb.db", "Media_db.db", "vorn.db", "ztnuv.db"}) {
      EXPECT_EQ(image.read(kRunBackup + "\\" + name), image.read(std::string(kVornFolder) + "\\" + name))
          << label << " " << name;
    }
    EXPECT_TRUE(hasEntry(result.entries, "Executed the command : call copy /Y \"" + std::string(kVornFolder) +
                                             "\\pdb.db\" \"" + kRunBackup + "\\pdb.db\""))
        << label;
    // The next run is one of another second: its backup folder is not taken.
    std::filesystem::remove_all(image.host(kRunBackup));
  }
}

TEST_F(AppTest, AFailingStepIsAnErrorAndSkipsTheRestButNotThePlayer) {
  placeDatabases();
  // failIn makes the fake throw in removeRuz. The try in runRemoveAll logs it and skips the two
  // later steps, but the player still goes. The logged error replaces the exit-code line with the
  // log path, while the code stays 0.
  generations.failIn = "removeRuz";
  generations.ruz = true;
  const RunResult result = run({"--removeAll=ALL", "--removeQP=1"}, {});
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(generations.calls, (std::vector<std::string>{"silentRemoveAllLS3_LS4", "removeRuz", "removeQPCodes(silent)"}));
  EXPECT_TRUE(hasEntry(result.entries, "Error in clean all, Ex: failure in removeRuz"));
  EXPECT_EQ(result.output, "\nERROR. Refer log at: " + std::string(pellow_testing::kLogPath) + "\n");
}

TEST_F(AppTest, NothingIsRemovedWithoutTheBackup) {
  placeDatabases();
  // The run's backup folder cannot be made: no copy can be made.
  machine::failWritesUnder(kRunBackup);
  const RunResult result = run({"--removeAll=ALL", "--removeQP=1"}, {});
  machine::clearFaults();
  EXPECT_EQ(result.code, 0);
  // A failed backup stops every step and the player removal too, yet the code is 0: the failure is
  // only logged and shown.
  EXPECT_TRUE(generations.calls.empty());
  EXPECT_TRUE(hasEntry(result.entries, "Failure to execute the command : call copy /Y \"" + std::string(kVornFolder) +
                                           "\\vorn.db\" \"" + kRunBackup + "\\vorn.db\""));
  EXPECT_NE(result.output.find("ERROR. Refer log at: "), std::string::npos);
}

TEST_F(AppTest, CreateCleanupFolders) {
  image.folder("D:\\").folder("C:\\Lists");
  struct Case {
    std::string value;
    std::string written;  // "" when no list is written
    int code;
  };
  // A bare drive works, and so does a folder ending in a backslash or a stray quote. Values that
  // do not lead to an existing folder end with code -1 and write nothing.
  const Case cases[] = {
      {"D:", "D:\\cleanup.xml", 0},
      {"C:\\Lists\"", "C:\\Lists\\cleanup.xml", 0},
      {"C:\\Lists\\", "C:\\Lists\\cleanup.xml", 0},
      {"C:\\Missing", "", -1},
      {"C:\\Lists\\..\\Lists\\x", "", -1},
  };
  for (const Case& c : cases) {
    // Removing an earlier list makes the read below prove that this run wrote it.
    if (!c.written.empty() && image.exists(c.written)) std::filesystem::remove(image.host(c.written));
    // The licence is answered even on this road, before any list is written.
    const RunResult result = run({"--createCleanup", c.value}, {"e", "y"});
    EXPECT_EQ(result.code, c.code) << c.value;
    if (c.code == 0) {
      EXPECT_TRUE(image.read(c.written).has_value()) << c.value;
      EXPECT_NE(result.output.find("\nCleanup XML created at: " + c.written + "\n"), std::string::npos) << c.value;
    } else {
      EXPECT_TRUE(hasEntry(result.entries, "ERROR: " + c.value + " path either does not exist or not a folder."))
          << c.value;
      EXPECT_TRUE(result.output.ends_with("\nERROR. Refer log at: " + std::string(pellow_testing::kLogPath) + "\n"));
    }
  }
}

TEST_F(AppTest, CreateCleanupDeclinedWritesNothing) {
  image.folder("C:\\Lists");
  // Declining the licence writes no list but still ends with code 0.
  const RunResult result = run({"--createCleanup=C:\\Lists"}, {"e", "n"});
  EXPECT_EQ(result.code, 0);
  EXPECT_FALSE(image.exists("C:\\Lists\\cleanup.xml"));
  EXPECT_TRUE(hasEntry(result.entries, "User has not accepted the EULA"));
}

TEST_F(AppTest, WhatARunCannotDoWithout) {
  // Without the Japanese text, the silent road ends with -1 and the dialogue with 1, before the
  // language prompt and any removal. The same holds below with TEMP unset.
  std::filesystem::remove(image.host(std::string(kProgramFolder) + "\\ja_JP.txt"));
  const RunResult silent = run({"--removeAll=ALL"}, {});
  EXPECT_EQ(silent.code, -1);
  EXPECT_NE(silent.output.find("ja_JP.txt cannot be read"), std::string::npos);
  const RunResult dialogue = run({}, {"e", "y", "1"});
  EXPECT_EQ(dialogue.code, 1);
  EXPECT_EQ(dialogue.output.find("Please choose a language"), std::string::npos);
  EXPECT_TRUE(generations.calls.empty());

  // The text is restored so that only the unset TEMP fails the second half.
  image.file(std::string(kProgramFolder) + "\\ja_JP.txt", "x");
  winplat::setEnvironmentValue(L"TEMP", std::nullopt);
  const RunResult noTemp = run({}, {"e", "y", "1"});
  EXPECT_EQ(noTemp.code, 1);
  EXPECT_NE(noTemp.output.find("TEMP is not set"), std::string::npos);
  EXPECT_EQ(run({"--removeAll=ALL"}, {}).code, -1);
  EXPECT_TRUE(generations.calls.empty());
}

// Without a full path of its own the program has no folder: "" or a drive's root in its place
// would read the licence texts and the removal list, and start the tools, from wherever those
// names then lead. Texts planted at the root of the drive show whether it looked there.
TEST_F(AppTest, WithoutItsOwnFolderTheRunReadsAndStartsNothing) {
  image.file("C:\\en_US.txt", "planted licence").file("C:\\ja_JP.txt", "planted licence");
  const struct Case {
    const char* name;
    std::string program;
    std::optional<std::string> module;
    std::vector<std::string> arguments;
    int code;
  } cases[] = {
      {"NoPath", "", std::nullopt, {}, 1},
      {"NoPathSilent", "", std::nullopt, {"--removeAll=ALL"}, -1},
      {"DriveRoot", "C:\\", std::nullopt, {}, 1},
      {"RefusedNameAndNoModule", "C:\\Tools\\Pel|low.exe", std::nullopt, {}, 1},
      {"ModuleWithoutDrive", "", "Pellow.exe", {}, 1},
      {"ModuleIsARoot", "", "C:\\", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // MACHINE_EXE stands for the path the system gives for the running program; std::nullopt
    // leaves it unset for the case.
    const testing_support::ScopedEnvironment module("MACHINE_EXE", c.module);
    screen.lines.assign({"e", "y", "1"});
    screen.output.clear();
    std::vector<std::string> all{c.program};
    all.insert(all.end(), c.arguments.begin(), c.arguments.end());
    // Called directly rather than through run(), so each case can choose the first argument.
    EXPECT_EQ(pellow::run(all, std::make_unique<ForwardingConsole>(screen), generations.bind()), c.code);
    EXPECT_NE(screen.output.find("The program's own folder cannot be found"), std::string::npos) << screen.output;
    EXPECT_EQ(screen.output.find("Please choose a language"), std::string::npos);
    EXPECT_EQ(screen.output.find("planted licence"), std::string::npos);
    EXPECT_TRUE(generations.calls.empty());
  }
  // The path the system gives for the running program stands in for an empty first argument.
  const testing_support::ScopedEnvironment module("MACHINE_EXE", kProgram);
  screen.lines.assign({"e", "n"});
  screen.output.clear();
  // An empty first argument with a usable module path reaches the licence, and "n" then quits with
  // 1.
  EXPECT_EQ(pellow::run({""}, std::make_unique<ForwardingConsole>(screen), generations.bind()), 1);
  EXPECT_NE(screen.output.find("The licence, in English."), std::string::npos) << screen.output;
}

TEST_F(AppTest, MergeModuleMode) {
  image.file("D:\\Media\\Media_db.db", "m");
  // With Media_db.db in the media folder, the merge-module road makes one call after the licence
  // and an Enter, without the menu. D:\, holding no Media_db.db, is refused with -1 and an error
  // entry.
  const RunResult valid = run({"--removeMergeModules=D:\\Media"}, {"e", "y", ""});
  EXPECT_EQ(valid.code, 0);
  EXPECT_EQ(generations.calls, std::vector<std::string>{"RemoveMergeModules(D:\\Media)"});
  EXPECT_EQ(valid.output.find("Choice"), std::string::npos);

  generations.calls.clear();
  const RunResult invalid = run({"--removeMergeModules=D:\\"}, {"e", "y"});
  EXPECT_EQ(invalid.code, -1);
  EXPECT_TRUE(generations.calls.empty());
  EXPECT_NE(invalid.output.find("Remove Merge Modules: Invalid media path supplied D:\\"), std::string::npos);
  EXPECT_TRUE(hasEntry(invalid.entries, "ERROR: Remove Merge Modules: Invalid media path supplied D:\\"));
}

TEST_F(AppTest, MiddleGenerationBackupIsKeptOnlyWhenAProductWasDeleted) {
  placeDatabases();
  bool copiedBeforeMenu = false;
  for (const bool deleted : {false, true}) {
    // Inside the step, pdb.db is already copied but vorn.db is not. gProductDeleted set here
    // decides whether the run's backup folder is kept.
    generations.menuAction = [&](pellow::RunState& state) {
      copiedBeforeMenu = image.read(kRunBackup + "\\pdb.db").has_value() && !image.exists(kRunBackup + "\\vorn.db");
      state.gProductDeleted = deleted;
    };
    const RunResult result = run({}, dialogue({"9"}));
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(copiedBeforeMenu);
    EXPECT_EQ(image.exists(kRunBackup), deleted);
    EXPECT_TRUE(hasEntry(result.entries, deleted ? "Action : Created the " + kRunBackup +
                                                       " folder as backup of PDB and MediaDB for this session."
                                                 : "Action : Deleting the " + kRunBackup +
                                                       " folder as there is no product deleted."));
  }
}

TEST_F(AppTest, OldestGenerationBackupIsTakenBeforeTheMenuRemovesAnything) {
  const std::string vorn = std::string(kVornFolder) + "\\vorn.db";
  const std::string standing = kKorvoCommon + "\\backup\\vorn.db";
  struct Case {
    bool deleted;
    bool removeDatabase;  // the menu's Clean All removes vorn.db with the installer files
    bool runCopyKept;
    std::optional<std::string> standingCopy;
  };
  // With no product deleted, the run's copy and folder go and no standing copy is made. After a
  // deletion the run's copy stays, and the standing backup gets vorn.db as the step left it, or
  // nothing when the step removed it.
  const Case cases[] = {
      {false, false, false, std::nullopt},
      {true, false, true, std::string("after")},
      {true, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    image.file(vorn, "before");
    if (image.exists(standing)) std::filesystem::remove(image.host(standing));
    // Each run is one of another second: its backup folder is not taken.
    std::filesystem::remove_all(image.host(kRunBackup));
    generations.menuAction = [&](pellow::RunState& state) {
      // The run's copy must hold the content from before the step, whatever the step does next.
      EXPECT_EQ(image.read(kRunBackup + "\\vorn.db"), std::string("before"));
      if (c.removeDatabase) {
        std::filesystem::remove(image.host(vorn));
      } else {
        image.file(vorn, "after");
      }
      state.gProductDeleted = c.deleted;
    };
    const RunResult result = run({}, dialogue({"10"}));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(image.read(kRunBackup + "\\vorn.db").has_value(), c.runCopyKept);
    EXPECT_EQ(image.read(standing), c.standingCopy);
    if (c.deleted) {
      EXPECT_TRUE(hasEntry(result.entries, "Action : Created the " + kRunBackup + " folder as backup of vorn."));
    } else {
      EXPECT_FALSE(image.exists(kRunBackup));
      EXPECT_TRUE(hasEntry(result.entries, "Action : No backup folder is created as there is no product deleted."));
    }
  }
}

TEST_F(AppTest, AQuitInsideTheOldestMenuStillCleansUpItsBackup) {
  image.file(std::string(kVornFolder) + "\\vorn.db", "before");
  // Closing the log and throwing RunExit acts as a quit from inside the menu. The backup folder
  // must still be removed and the code 1 kept.
  generations.menuAction = [](pellow::RunState& state) {
    state.log.closeLog();
    throw pellow::RunExit{1, false};
  };
  const RunResult result = run({}, dialogue({"10"}));
  EXPECT_EQ(result.code, 1);
  EXPECT_FALSE(image.exists(kRunBackup));
}

TEST_F(AppTest, AnInterruptOrAFailureEndsOnlyTheMenu) {
  struct Case {
    std::function<void()> fault;
    std::string entry;
    std::string text;
  };
  // An interrupt or an exception inside a menu step is logged and ends only that menu, with code
  // 0; only the exception makes the end text report errors. The "" answers the final wait.
  const Case cases[] = {
      {[] { throw pellow::Interrupted{}; }, "Interrupted by the user (Ctrl+C); the menu ends.",
       "completed successfully"},
      {[] { throw std::runtime_error("menu text was not a number"); }, "ERROR: menu text was not a number",
       "completed with ERRORS!"},
  };
  for (const Case& c : cases) {
    generations.menuAction = [&](pellow::RunState&) { c.fault(); };
    const RunResult result = run({}, dialogue({"1", ""}));
    EXPECT_EQ(result.code, 0) << c.entry;
    EXPECT_TRUE(hasEntry(result.entries, c.entry));
    EXPECT_NE(result.output.find(c.text), std::string::npos) << c.entry;
  }
}

TEST_F(AppTest, AnInterruptAtAPromptOutsideTheMenusQuits) {
  class InterruptingConsole : public pellow_testing::ScriptedConsole {
   public:
    // Every read throws, so the interrupt comes at the first prompt, before any menu. The run
    // quits with 1 and logs the Japanese quit text.
    std::optional<std::string> readLine() override { throw pellow::Interrupted{}; }
  };
  std::vector<std::string> all{kProgram};
  const int code = pellow::run(all, std::make_unique<InterruptingConsole>(), generations.bind());
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(hasEntry(lastSessionEntries(), "ユーザーにより Korvo Skyvault Cleaner Tool の終了が選択されました。"));
}

TEST(InterruptibleConsole, AnInterruptEndsAWaitingRead) {
  // The pipe's read end is the descriptor the console waits on: a byte written to it makes a line
  // ready for the inner console.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  pellow::installInterruptHandler();
  pellow_testing::ScriptedConsole* inner = nullptr;
  auto scripted = std::make_unique<pellow_testing::ScriptedConsole>();
  inner = scripted.get();
  inner->lines = {"typed"};
  // The console takes ownership of the scripted console; `inner` stays a borrowed pointer for
  // setting its lines.
  pellow::InterruptibleConsole console(std::move(scripted), pipeEnds[0]);

  // A line waiting on the descriptor is read through the inner console.
  ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
  EXPECT_EQ(console.readLine(), std::string("typed"));

  // Nothing to read: the read waits until Ctrl+C comes.
  char drained;
  // Draining the byte leaves the descriptor empty, so the next read must wait.
  ASSERT_EQ(::read(pipeEnds[0], &drained, 1), 1);
  const pthread_t reader = pthread_self();
  std::thread interrupter([reader] {
    // Sent until the read has answered it, whenever the reader reaches its wait.
    while (!pellow::interruptPending()) {
      pthread_kill(reader, SIGINT);
      std::this_thread::yield();
    }
  });
  EXPECT_THROW(console.readLine(), pellow::Interrupted);
  interrupter.join();
  // A Ctrl+C sent after the read had taken the first one is still pending: answered here, it
  // does not interrupt the next read of the process.
  if (pellow::interruptPending()) {
    EXPECT_THROW(console.readLine(), pellow::Interrupted);
  }
  // After both reads, no interrupt is left for later tests in the process.
  EXPECT_FALSE(pellow::interruptPending());
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

}  // namespace
}  // namespace front_testing
