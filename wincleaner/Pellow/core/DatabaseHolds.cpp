/*
 * Keeps exclusive holds on installer database files, keyed by the path in ASCII small letters, so
 * holds() and release() find a hold whatever the case of the path they get. hold() turns the
 * Windows path into a machine path and asks machine::holdDatabaseExclusively with links refused;
 * every failure goes through one lambda that logs the error and notes the source unsettled in the
 * ledger.
 */
#include "wincleaner/Pellow/core/DatabaseHolds.h"

#include "platform/image/MachineFs.h"
#include "platform/sqlite/SqliteHold.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/core/Strings.h"

namespace pellow {

bool DatabaseHolds::hold(RunState& state, FactSource source, const std::string& path) {
  // Returning false from the lambda lets each failure path log, note the ledger and return in one
  // statement.
  const auto kept = [&](const std::string& cause) {
    state.log.write("The database " + path + " is kept: " + cause, Kind::Error);
    noteUnsettled(state, source, cause);
    return false;
  };
  std::string machinePath;
  if (const int status = winplat::toMachinePath(winplat::utf8ToWide(path), &machinePath); status != 0) {
    return kept("Windows error " + std::to_string(status));
  }
  machine::SqliteDatabase held;
  std::string cause;
  // The databases' folder belongs to administrators: a link anywhere on the way is not ours.
  switch (machine::holdDatabaseExclusively(machinePath, machine::noFollow(), &held, &cause)) {
    // Nothing is stored for a missing file, so holds() stays false for that path.
    case machine::DatabaseUse::Missing: return true;
    case machine::DatabaseUse::Unusable: return kept(cause);
    case machine::DatabaseUse::Usable: break;
  }
  // The key is in small letters, so "C:\A.db" and "c:\a.db" name the same hold.
  held_[lowerAscii(path)] = std::move(held);
  return true;
}

bool DatabaseHolds::holds(const std::string& path) const { return held_.contains(lowerAscii(path)); }

void DatabaseHolds::release(const std::string& path) { held_.erase(lowerAscii(path)); }

}  // namespace pellow
