/*
 * Keeps the process-wide table of injected faults and listing actions, and answers the checks that
 * file operations make against it. The setters parse each hook into a MachinePath and append it
 * under the table's mutex. removalFault() and writeFault() return the error of the first entry
 * whose prefix lexically contains the path; removalFault() then also treats each locked file from
 * machineConfig() as an exact match with EBUSY. listedFolder() takes out the first action
 * registered for exactly that folder.
 */
#include "platform/image/Faults.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/image/FaultChecks.h"
#include "platform/image/MachineConfig.h"

namespace machine {
namespace {

struct Fault {
  MachinePath prefix;
  int error;
};

struct Action {
  MachinePath folder;
  std::function<void()> run;
};

// One mutex guards all three lists. Entries keep the order they were added in.
struct FaultTable {
  std::mutex mutex;
  std::vector<Fault> removals;
  std::vector<Fault> writes;
  std::vector<Action> listings;
};

[[nodiscard]] FaultTable& table() {
  static FaultTable instance;
  return instance;
}

// A hook that silently matched nothing would let a test pass without its fault.
[[nodiscard]] MachinePath parsedHook(const std::string& path) {
  std::string reason;
  std::optional<MachinePath> parsed = parseMachinePath(path, &reason);
  if (!parsed) throw std::invalid_argument("fault injection: \"" + path + "\": " + reason);
  return std::move(*parsed);
}

void add(std::vector<Fault>& faults, const std::string& prefix, int error) {
  faults.push_back(Fault{parsedHook(prefix), error});
}

// The first match wins, so of two overlapping prefixes the one added earlier decides the error.
[[nodiscard]] int match(const std::vector<Fault>& faults, const MachinePath& path) {
  for (const Fault& fault : faults) {
    if (lexicallyUnder(path, fault.prefix)) return fault.error;
  }
  return 0;
}

}  // namespace

void failRemovalUnder(std::string machinePathPrefix, int error) {
  std::lock_guard lock(table().mutex);
  add(table().removals, machinePathPrefix, error);
}

void failWritesUnder(std::string machinePathPrefix, int error) {
  std::lock_guard lock(table().mutex);
  add(table().writes, machinePathPrefix, error);
}

void afterListing(std::string machinePath, std::function<void()> action) {
  // The path is parsed before the lock is taken, so an invalid one throws with the table
  // untouched.
  MachinePath folder = parsedHook(machinePath);
  std::lock_guard lock(table().mutex);
  table().listings.push_back(Action{std::move(folder), std::move(action)});
}

void clearFaults() {
  std::lock_guard lock(table().mutex);
  table().removals.clear();
  table().writes.clear();
  table().listings.clear();
}

int removalFault(const MachinePath& path) {
  {
    std::lock_guard lock(table().mutex);
    if (const int error = match(table().removals, path)) return error;
  }
  std::string reason;
  // Locked entries are parsed again on every call, outside the table's mutex. An entry that does
  // not parse is passed over.
  for (const std::string& locked : machineConfig().lockedFiles) {
    const std::optional<MachinePath> parsed = parseMachinePath(locked, &reason);
    // Being under each other in both directions makes the two paths lexically the same. So only
    // the locked file itself is busy, not anything below it.
    if (parsed && lexicallyUnder(path, *parsed) && lexicallyUnder(*parsed, path)) return EBUSY;
  }
  return 0;
}

int writeFault(const MachinePath& path) {
  std::lock_guard lock(table().mutex);
  return match(table().writes, path);
}

void listedFolder(const MachinePath& path) {
  std::function<void()> action;
  {
    std::lock_guard lock(table().mutex);
    std::vector<Action>& listings = table().listings;
    const auto found = std::find_if(listings.begin(), listings.end(), [&](const Action& candidate) {
      return lexicallyUnder(path, candidate.folder) && lexicallyUnder(candidate.folder, path);
    });
    if (found == listings.end()) return;
    // The action is moved out and erased while the lock is held. A later listing of the same
    // folder then finds nothing, so each action runs at most once.
    action = std::move(found->run);
    listings.erase(found);
  }
  // Unlocked: the action changes the image through the calls that check the table.
  action();
}

}  // namespace machine
