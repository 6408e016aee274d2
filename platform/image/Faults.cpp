#include "platform/image/Faults.h"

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

struct FaultTable {
  std::mutex mutex;
  std::vector<Fault> removals;
  std::vector<Fault> writes;
};

FaultTable& table() {
  static FaultTable instance;
  return instance;
}

// A hook that silently matched nothing would let a test pass without its fault.
void add(std::vector<Fault>& faults, const std::string& prefix, int error) {
  std::string reason;
  std::optional<MachinePath> parsed = parseMachinePath(prefix, &reason);
  if (!parsed) throw std::invalid_argument("fault injection: \"" + prefix + "\": " + reason);
  faults.push_back(Fault{std::move(*parsed), error});
}

int match(const std::vector<Fault>& faults, const MachinePath& path) {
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

void clearFaults() {
  std::lock_guard lock(table().mutex);
  table().removals.clear();
  table().writes.clear();
}

int removalFault(const MachinePath& path) {
  {
    std::lock_guard lock(table().mutex);
    if (const int error = match(table().removals, path)) return error;
  }
  std::string reason;
  for (const std::string& locked : machineConfig().lockedFiles) {
    const std::optional<MachinePath> parsed = parseMachinePath(locked, &reason);
    if (parsed && lexicallyUnder(path, *parsed) && lexicallyUnder(*parsed, path)) return EBUSY;
  }
  return 0;
}

int writeFault(const MachinePath& path) {
  std::lock_guard lock(table().mutex);
  return match(table().writes, path);
}

}  // namespace machine
