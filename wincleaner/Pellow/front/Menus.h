// The interactive product menus: the all-generations menu, the oldest-generation menu and the
// workflow menu. Each lists what is installed as numbered lines, reads one choice, asks for
// confirmation and removes that entry or everything (the last line, "Clean All").
//
// Listing removes nothing: sessions without a product name are removed only inside a confirmed
// removal, after the databases were backed up, so "q" always leaves the machine as it was.
//
// Each menu opens the databases it needs and closes again those it opened (committed when the
// menu ends normally, rolled back when it ends by an exception). Not thread-safe: the program
// has one thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/front/Generations.h"
#include "wincleaner/Pellow/oldest/OldestGeneration.h"

namespace pellow {

// The menu line texts of the family-wide entries.
inline constexpr const char* kDesktopLine = "Korvo Skyvault Desktop";
inline constexpr const char* kManagerLine = "Korvo Application Manager for Win XP & Vista";
inline constexpr const char* kCredentialsLine = "Korvo Id Credentials";
inline constexpr const char* kHostFileLine = "Fix Host File";

// What the menus do beyond the generations' table. realMenuSteps() binds every step to the
// program's own code; a test binds its own to see which steps run, and in which order.
struct MenuSteps {
  Generations generations;
  // The sessions of state.vorn, orphans listed apart (changes nothing).
  std::function<SessionList(RunState&)> getLS3_LS4ProductList;
  // Whether the middle and the newest generation have no product left. A database file that
  // does not exist holds none; a generation whose facts the run's ledger does not hold has one
  // as far as the menus can tell.
  std::function<bool(RunState&)> allLS5ProductsRemoved;
  std::function<bool(RunState&)> allZTProductsRemoved;
  // The installer files of the middle generation; the oldest generation's installer pseudo
  // product (which lists vorn.db itself: state.vorn is closed first). Each true when what it
  // was to remove is gone.
  std::function<bool(RunState&)> removeLS5InstallerFiles;
  std::function<bool(RunState&)> removeLS3_LS4InstallerFiles;
  std::function<bool(RunState&)> fixHostFile;
  std::function<bool(RunState&)> FolivantFixPermissionRegKeys;
  // Copies of the four databases; true when every existing one was copied.
  std::function<bool(RunState&)> takeDbBackups;
};

// The steps bound to the program's code (the generations' steps from `generations`).
MenuSteps realMenuSteps(const Generations& generations = realGenerations());

// One numbered line of a menu: its text and what choosing it does. `logged` lines go through
// the message routine (shown and logged); the others are written to the console only.
struct MenuLine {
  std::string text;
  std::function<void()> action;
  bool logged = false;
};

// The answer to a menu's CHOOSE prompt.
struct MenuChoice {
  enum Kind { Quit, Number, Again, Invalid };
  Kind kind = Again;
  int number = 0;     // with Number: 1 to the number of lines
  std::string entry;  // the answer as read (trimmed, lower-cased)
};

// Classifies an answer: "" shows the menu again, "q" quits, a decimal whole number from 1 to
// `nLines` is the choice, another number shows the menu again, any other text is Invalid.
MenuChoice classifyMenuEntry(std::string_view entry, int nLines);

// Asks CHOOSE (Prompt: shown and logged) and classifies the answer. End of input ends the run
// (INFO_QUIT2, exit code 1).
MenuChoice readMenuChoice(RunState& state, int nLines);

// Shows the menu (window cleared, LIST_OF_PRODUCTS shown and logged, then each line as "N",
// three blanks and its text) and reads the choice until it is Quit, Number or Invalid. Returns
// the chosen line's number, nullopt for "q"; an invalid answer throws std::runtime_error (the
// menu then ends as an unexpected error does).
std::optional<int> chooseMenuLine(RunState& state, const std::vector<MenuLine>& lines,
                                  const std::function<void(const MenuChoice&)>& onAnswer = {});

// The confirmation of a removal: WARN_ALL_REMOVAL without name and id; with an id the log line
// "The following product will be removed: <id>"; with a name only that log line with the name
// and CONFIRM_HOSTFILE_FIX (for "Fix Host File") or INFO_SELECTED_PRODUCT. Then CONFIRM_REMOVAL:
// "n" shows and logs INFO_QUIT and gives false; any other answer, an empty one included, shows
// and logs INFO_WAIT and gives true.
bool RemoveSelected(RunState& state, const std::optional<std::string>& name, const std::string& id = "");

// Main-menu option 1: sessions, middle- and newest-generation products, the family-wide entries
// and the host-file fix. Every confirmed removal but the host-file fix is preceded by
// takeDbBackups.
void removalofAllEntries(RunState& state, const MenuSteps& steps);
void removalofAllEntries(RunState& state);

// Main-menu option 10: the sessions of the vorn.db at `vornPath`. No session, or a database
// without sessions table: INFO_NO_SESSION, a wait, exit code 1; a declined confirmation:
// INFO_QUIT2, exit code 1. Sets gProductDeleted once the removal is confirmed, before anything
// goes, so that a removal that fails part-way keeps the copy of vorn.db the caller took before.
void removalofVornBackupEntries(RunState& state, const std::string& vornPath, const MenuSteps& steps);
void removalofVornBackupEntries(RunState& state, const std::string& vornPath);

// Main-menu options 3 to 9 and 11: the products of the workflows `workflows` ("Skyvault",
// "SV15", "SV14", "SV", "LS6", "LS5-LS5.5-LS6", "LS5-LS5.5", "RuzDB"). The family-wide clean-up
// of a Clean All (installer files, application manager or desktop application, credential
// store) runs only when neither the middle nor the newest generation has a product left. Sets
// gProductDeleted when a line is chosen, before its action runs, so that a removal that fails
// part-way keeps the copies the caller took before.
void removalofLS5VornBackupEntries(RunState& state, const std::string& workflows, const MenuSteps& steps);
void removalofLS5VornBackupEntries(RunState& state, const std::string& workflows);

}  // namespace pellow
