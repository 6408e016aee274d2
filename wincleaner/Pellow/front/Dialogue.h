// The dialogue of an interactive run: the language prompt, the licence, the main menu
// (makeSuiteChoice), the dispatch of its choice to a product menu or question, and the closing
// texts. Each function that ends the run throws RunExit.
#pragma once

#include <optional>
#include <string>

#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/front/Generations.h"

namespace pellow {

// An answer read as a decimal whole number (a sign allowed, leading zeros ignored); nullopt for
// any other text. A number of more than four digits reads as 99999 (-1 when negative): outside
// every menu all the same.
std::optional<long long> entryNumber(const std::string& entry);

// Clears the window and asks for "e" or "j" until one of them is given; logs the choice.
void chooseLanguage(RunState& state);

// Shows and logs EULA with the licence text of the language, then asks CONFIRM_YN. True when
// accepted.
bool acceptLicence(RunState& state);

// Language, licence (a declined licence: INFO_QUIT2, exit 1), then the merge-module removal or
// the main menu with its one dispatched flow, then the end of the run.
[[noreturn]] void interactiveStart(RunState& state, const Generations& generations);

// The main menu, shown until an entry from 1 to 12 is given; returns it. 13 ends the run with
// INFO_QUIT2 and exit 1, an entry that is not a number with INFO_INVALID_ENTRY_QUITTING and 1.
int makeSuiteChoice(RunState& state);

// The flow of a main-menu choice from 1 to 12 (sets gLSInstallerType and the workflows).
void dispatchChoice(RunState& state, int choice, const Generations& generations);

// The closing texts (log path, with or without errors), the log closed, RunExit{0, wait}.
[[noreturn]] void endOfRun(RunState& state);

// Reads one line; the end of input changes nothing (the run's outcome is decided already).
void waitForEnter(RunState& state);

}  // namespace pellow
