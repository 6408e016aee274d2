/*
 * Loads Tarnwick.dll from the program's folder, looks up its Korvo_Tarnwick_CleanHostFile export
 * and calls it. The outcome is logged; on success the number of fixed entries is also shown.
 */
#include "wincleaner/Pellow/front/HostFileFix.h"

#include <memory>
#include <string>

#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Libraries.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/Processes.h"

namespace pellow {

bool fixHostFile(RunState& state) {
  std::unique_ptr<LoadedLibrary> library;
  std::string error;
  if (!LoadedLibrary::load(programFile(state, "Tarnwick.dll"), &library, &error)) {
    state.log.write("DLL Handle invalid", Kind::Error);
    return false;
  }
  state.log.write("DLL Handle valid");
  using CleanHostFile = int (*)(int*);
  const auto clean = library->function<CleanHostFile>("Korvo_Tarnwick_CleanHostFile");
  if (clean == nullptr) {
    state.log.write("Tarnwick Exception: Korvo_Tarnwick_CleanHostFile is not exported by the library", Kind::Error);
    return false;
  }
  int count = 0;
  // The export fills count and returns 0 on success; any other return is logged as the error, and
  // count is then not reported.
  const int result = clean(&count);
  if (result != 0) {
    state.log.write("Error occurred while fixing HF entries: " + std::to_string(result), Kind::Error);
    return false;
  }
  state.log.write("Number of entries fixed: " + std::to_string(count));
  message(state, fillIn(lookup(state, Msg::INFO_FIXED_HOST_FILES), {std::to_string(count)}), true);
  return true;
}

}  // namespace pellow
