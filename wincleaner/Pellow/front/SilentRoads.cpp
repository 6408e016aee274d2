/*
 * Maps a "--removeAll" value onto the generation removal steps it stands for.
 * normaliseRemoveAllValue accepts a value only after upper-casing it and trimming its ends to one
 * of the fixed texts. runRemoveAll then takes the database backups and runs the value's steps
 * inside one try, but only when the backups completed, followed by the optional player removal.
 * The steps share the run's state: gLSInstallerType is set before each generation's calls.
 * Failures surface only through the log, whose error flag decides whether the exit-code line is
 * shown.
 */
#include "wincleaner/Pellow/front/SilentRoads.h"

#include <array>
#include <cctype>

#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/front/Backups.h"

namespace pellow {
namespace {

// The accepted values after normalising; anything else, such as "ALLX", makes runRemoveAll return
// false. Values without a branch of their own in runSteps reach the middle generation's removal as
// given.
constexpr std::array<std::string_view, 7> kRemoveAllValues = {
    "LS3_LS4", "LS5-LS5.5", "LS6", "LS5-LS5.5-LS6", "ALL", "SKYVAULTLS6PRODUCTS", "KORVOIDCREDENTIALS"};

// A text that names all five bands of the middle generation, so that its installer files go too.
constexpr const char* kEveryBand = "LS5-LS6-SV-SV14-SV15";

// A silent road reports only through the run's errors: each removal logs what stayed.
void removeDesktopOrManager(RunState& state, const Generations& generations) {
  // At most one of the two is removed: with both installed only the first check's product goes, so
  // ALL with both present calls removeKvq alone.
  if (generations.kvqInstalled(state)) {
    (void)generations.removeKvq(state);
  } else if (generations.yavInstalled(state)) {
    (void)generations.removeYAVFiles(state);
  }
}

void removeCredentials(RunState& state, const Generations& generations) {
  if (generations.ruzInstalled(state)) (void)generations.removeRuz(state);
}

// Every value except KORVOIDCREDENTIALS sets gLSInstallerType before the calls that read it. ALL
// switches it from LS4 to LS5 between the oldest generation and the rest.
void runSteps(RunState& state, const std::string& value, const Generations& generations) {
  if (value == "LS3_LS4") {
    state.gLSInstallerType = "LS4";
    generations.silentRemoveAllLS3_LS4(state);
  } else if (value == "ALL") {
    state.gLSInstallerType = "LS4";
    generations.silentRemoveAllLS3_LS4(state);
    state.gLSInstallerType = "LS5";
    removeDesktopOrManager(state, generations);
    removeCredentials(state, generations);
    // The newest generation's products use the middle generation's installer files, which the
    // middle generation's step removes last: its products go first.
    generations.silentRemoveAllZT(state, "SV15");
    generations.silentRemoveAllLS5(state, kEveryBand);
  } else if (value == "SKYVAULTLS6PRODUCTS") {
    state.gLSInstallerType = "LS5";
    removeDesktopOrManager(state, generations);
    // Unlike ALL's single call with kEveryBand, each band gets its own call here, the newest
    // generation follows, and LS6 goes last.
    for (const char* band : {"SV", "SV14", "SV15"}) generations.silentRemoveAllLS5(state, band);
    generations.silentRemoveAllZT(state, "SV15");
    generations.silentRemoveAllLS5(state, "LS6");
  } else if (value == "KORVOIDCREDENTIALS") {
    removeCredentials(state, generations);
  } else {
    // LS5-LS5.5, LS5-LS5.5-LS6 and LS6 arrive here and are passed unchanged as the band text.
    state.gLSInstallerType = "LS5";
    generations.silentRemoveAllLS5(state, value);
  }
}

}  // namespace

std::optional<std::string> normaliseRemoveAllValue(std::string_view value) {
  std::string upper;
  // Upper-casing comes first, so " ls6 " and "'ls6'" both become "LS6". The unsigned char cast
  // keeps toupper defined for bytes above 127.
  for (const char c : value) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Only blanks, tabs and either quote are removed, and only at the ends; an inner space still
  // fails the match.
  const auto strip = [](char c) { return c == ' ' || c == '\t' || c == '"' || c == '\''; };
  std::string_view text = upper;
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  for (const std::string_view accepted : kRemoveAllValues) {
    if (text == accepted) return std::string(text);
  }
  return std::nullopt;
}

bool runRemoveAll(RunState& state, const std::string& value, const std::optional<ParsedOption>& secondOption,
                  const Generations& generations) {
  const std::optional<std::string> accepted = normaliseRemoveAllValue(value);
  if (!accepted) return false;
  bool backupComplete = false;
  takeDbBackups(state, &backupComplete);
  if (!backupComplete) {
    state.log.write("A backup of an installer database failed: nothing is removed.", Kind::Error);
  } else {
    try {
      runSteps(state, *accepted, generations);
    } catch (const std::exception& error) {
      state.log.write(std::string("Error in clean all, Ex: ") + error.what(), Kind::Error);
    }
    // The player step sits outside the try, so it still runs after a failing step, but never after
    // a failed backup.
    if (secondOption && secondOption->name == kRemoveQP && secondOption->value == "1") {
      state.log.write("removeGlimraPlayer=1, going to remove QP.");
      generations.removeQPCodes(state, false);
    }
  }
  // A step failure caught above counts as a logged error and hides this line. The return is true
  // either way, because the value was accepted.
  if (!state.log.errorEncountered()) message(state, "\nExit Code: 0", true);
  return true;
}

}  // namespace pellow
