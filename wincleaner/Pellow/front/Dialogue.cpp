/*
 * Runs the interactive console run: language, licence, the main menu or merge-module removal, the
 * dispatched flow, and the closing texts. The chosen kSuiteChoices row sets state.gLSInstallerType
 * and state.workflows, and its installerType selects the dispatch branch. Product menus run inside
 * guarded, so Ctrl+C or a std::exception returns to endOfRun, while a RunExit from a quit passes
 * through. aroundMenu makes the backup's end step run on both ways out. Every exit closes the log
 * and then throws RunExit with its exit code and wait flag.
 */
#include "wincleaner/Pellow/front/Dialogue.h"

#include <charconv>

#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/Prompts.h"
#include "wincleaner/Pellow/front/App.h"
#include "wincleaner/Pellow/front/Backups.h"
#include "wincleaner/Pellow/front/HostFileFix.h"

namespace pellow {
namespace {

// line is the menu text, installerType selects the branch in dispatchChoice, workflows is what the
// LS5 menu receives, and logLine records the choice.
struct SuiteChoice {
  const char* line;
  const char* installerType;
  const char* workflows;
  const char* logLine;
};

// The main menu's lines 1 to 12; line 13 is QUIT.
constexpr SuiteChoice kSuiteChoices[] = {
    {"\n1.  All", "All", "All", "User selected: All"},
    {"\n2.  Korvo Glimra Player 10.2", "GlimraPlayer", "", "User selected: GlimraPlayer"},
    {"\n3.  SV Apps, Skyvault & LS6 Products", "LS5", "Skyvault", "User selected: SV Apps, Skyvault & LS6 Products"},
    {"\n4.  SV Apps", "LS5", "SV15", "User selected: SV Apps"},
    {"\n5.  SV 2014 Apps only", "LS5", "SV14", "User selected: SV 2014 Apps only"},
    {"\n6.  Skyvault only", "LS5", "SV", "User selected: Skyvault only"},
    {"\n7.  LS6 only", "LS5", "LS6", "User selected: LS6 Only"},
    {"\n8.  LS5-LS5.5-LS6", "LS5", "LS5-LS5.5-LS6", "User selected: LS5-LS5.5-LS6"},
    {"\n9.  LS5-LS5.5", "LS5", "LS5-LS5.5", "User selected: LS5-LS5.5"},
    {"\n10. LS3, LS4", "LS4", "", "User selected: LS3/LS4"},
    {"\n11. Korvo Id credentials", "LS5", "RuzDB", "User selected: Korvo Id Credentials"},
    {"\n12. Fix Host File", "FixHostFile", "", "User selected: Fix Host File"},
};
// One past the table's twelve rows; makeSuiteChoice returns only 1 to 12.
constexpr int kQuitChoice = 13;

// Exit code 1 with no wait for Enter.
[[noreturn]] void quit(RunState& state, Msg key) {
  message(state, lookup(state, key), true);
  state.log.closeLog();
  throw RunExit{1, false};
}

// A product menu under its guard: Ctrl+C or an unexpected error ends the menu, and the run goes
// on with the step after it. A RunExit (a quit inside the menu) ends the run.
template <typename Menu>
void guarded(RunState& state, Menu&& menu) {
  try {
    menu();
  } catch (const Interrupted&) {
    state.log.write("Interrupted by the user (Ctrl+C); the menu ends.", Kind::Warning);
  } catch (const std::exception& error) {
    state.log.write(std::string("ERROR: ") + error.what(), Kind::Error);
  }
}

// Runs `menu` between begin and end steps that must also run when a quit inside the menu ends
// the run.
template <typename Backup, typename Menu, typename End>
void aroundMenu(RunState& state, const Backup& backup, Menu&& menu, End&& end) {
  // The end step runs exactly once: before the RunExit is rethrown, or after guarded returns
  // normally.
  try {
    guarded(state, menu);
  } catch (const RunExit&) {
    end(state, backup);
    throw;
  }
  end(state, backup);
}

void askAndRun(RunState& state, Msg question, const char* what, const std::function<void()>& action) {
  message(state, lookup(state, question), true);
  // Only "n" declines; any other answer YesOrNo gives counts as yes.
  if (YesOrNo(state) == "n") {
    state.log.write(std::string(what) + " : NO");
    return;
  }
  state.log.write(std::string(what) + " : YES");
  action();
}

}  // namespace

// Examples: "0042" gives 42, "+7" gives 7, "-" and "4a" give nullopt, "123456" gives 99999, and
// "-000" strips to "0" and gives 0.
std::optional<long long> entryNumber(const std::string& entry) {
  std::string_view digits = entry;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Capping at four digits keeps from_chars within long long and the result outside every menu
  // range.
  if (digits.size() > 4) return negative ? -1 : 99999;
  long long number = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return negative ? -number : number;
}

void chooseLanguage(RunState& state) {
  for (;;) {
    clearConsole(state);
    // The prompt is always English since no language is set yet; any answer other than "e" or "j"
    // asks again.
    const std::string answer = GenericPromptUser(state, englishText(Msg::CHOOSE_LANGUAGE));
    if (answer == "e") {
      state.gLanguage = "e";
      state.log.write("Language selected: English");
      return;
    }
    if (answer == "j") {
      state.gLanguage = "j";
      state.log.write("Language selected: Japanese");
      return;
    }
  }
}

bool acceptLicence(RunState& state) {
  // Any language other than "e" shows the Japanese licence.
  const std::string& text = state.gLanguage == "e" ? state.licenceEnglish : state.licenceJapanese;
  message(state, fillIn(lookup(state, Msg::EULA), {text}), true);
  return YesOrNo(state) != "n";
}

int makeSuiteChoice(RunState& state) {
  for (;;) {
    clearConsole(state);
    message(state, lookup(state, Msg::CHOOSE_SUITE), true);
    for (const SuiteChoice& choice : kSuiteChoices) message(state, choice.line, true);
    message(state, "\n13. " + std::string(lookup(state, Msg::QUIT)), true);
    const std::string entry = Prompt(state, lookup(state, Msg::CHOICE));
    // An empty entry redraws the menu, as do numbers outside 1 to 13 such as 0 or 99999; only text
    // that is not a number quits.
    if (entry.empty()) continue;
    const std::optional<long long> number = entryNumber(entry);
    if (!number) quit(state, Msg::INFO_INVALID_ENTRY_QUITTING);
    if (*number == kQuitChoice) quit(state, Msg::INFO_QUIT2);
    if (*number >= 1 && *number < kQuitChoice) return static_cast<int>(*number);
  }
}

void dispatchChoice(RunState& state, int choice, const Generations& generations) {
  // choice must be 1 to 12 as makeSuiteChoice returns; the table is indexed without a check.
  const SuiteChoice& suite = kSuiteChoices[choice - 1];
  state.gLSInstallerType = suite.installerType;
  state.workflows = suite.workflows;
  state.log.write(suite.logLine);
  const std::string type = suite.installerType;
  const std::string vornPath = databaseFolder() + "\\vorn.db";

  // Choice 10 with no usable vorn.db ends the run with exit 0 and a wait, before any backup is
  // begun.
  if (type == "LS4" && !fileSizeAt(vornPath)) {
    message(state, lookup(state, Msg::INFO_NO_SESSION), true);
    waitForEnter(state);
    state.log.closeLog();
    throw RunExit{0, true};
  }
  if (type == "All") {
    guarded(state, [&] { generations.removalofAllEntries(state); });
  } else if (type == "LS4") {
    // beginOldestBackup runs before the menu and its result is handed to endOldestBackup.
    aroundMenu(state, beginOldestBackup(state), [&] { generations.removalofVornBackupEntries(state, vornPath); },
               endOldestBackup);
  } else if (type == "LS5") {
    aroundMenu(state, beginMiddleBackup(state),
               [&] { generations.removalofLS5VornBackupEntries(state, state.workflows); }, endMiddleBackup);
  } else if (type == "GlimraPlayer") {
    askAndRun(state, Msg::CONFIRM_QP_REMOVAL, "User confirmation on removing Korvo Glimra Player ProductCodes",
              [&] { generations.removeQPCodes(state, false); });
  } else if (type == "FixHostFile") {
    askAndRun(state, Msg::CONFIRM_HOSTFILE_FIX, "User confirmation on fixing Host File", [&] { fixHostFile(state); });
  }
}

void endOfRun(RunState& state) {
  // Read before the log is closed, since the closing text depends on it.
  const bool errors = state.log.errorEncountered();
  const bool english = state.gLanguage == "e";
  message(state, fillIn(lookup(state, Msg::INFO_LOG_FILE_SAVED), {state.log.path()}), true);
  if (errors) {
    message(state, lookup(state, Msg::INFO_COMPLETED_WITH_ERRORS), true);
    if (english) message(state, "\nCheck the end of the log file for list of errors", true);
  } else {
    message(state, lookup(state, Msg::INFO_COMPLETED_SUCCESSFULLY), true);
    if (english) message(state, "\n\nPlease click 'Enter' to quit Korvo Skyvault Cleaner Tool", true);
  }
  state.log.closeLog();
  // Exit code 0 whether or not errors were logged.
  throw RunExit{0, true};
}

void waitForEnter(RunState& state) {
  // Only Interrupted is swallowed; any other exception leaves the wait.
  try {
    (void)state.console->readLine();
  } catch (const Interrupted&) {
    // The outcome is decided; a Ctrl+C here only ends the wait.
  }
}

void interactiveStart(RunState& state, const Generations& generations) {
  chooseLanguage(state);
  if (!acceptLicence(state)) quit(state, Msg::INFO_QUIT2);
  // Merge-module mode replaces the main menu entirely.
  if (state.mergeModuleMode) {
    guarded(state, [&] { generations.RemoveMergeModules(state); });
  } else {
    dispatchChoice(state, makeSuiteChoice(state), generations);
  }
  endOfRun(state);
}

}  // namespace pellow
