#include "wincleaner/Pellow/newest/PalvaneHooks.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/PathChecks.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {
namespace {

constexpr const char* kHook = "PalvaneCustomHook.exe";

struct HookRun {
  std::string folder;
  std::string uninstall;
  const char* component;
};

// Makes `folder` the working folder and runs its hook, waited for, output dropped. The hook is
// started by its full path: a bare name would be searched for in the program's folder first.
void runHook(RunState& state, const HookRun& run) {
  const int status = setWorkingFolder(state, run.folder);
  if (status != 0) throw std::runtime_error("cannot enter " + run.folder + ": error " + std::to_string(status));
  const std::string commandLine = "\"" + run.folder + "\\" + kHook + "\" --uninstall=\"" + run.uninstall +
                                  "\" --component=" + run.component + " --mode=uninstall";
  const Started started = startProgram(state, commandLine, false, Output::Discard);
  if (started.status != 0) throw std::runtime_error(started.errorText);
}

}  // namespace

void runPalvaneHooks(RunState& state, PalvaneHookVariant variant) {
  const std::string sync = state.folders.korvoProgramFiles + "\\Korvo Sync";
  const HookRun component{sync + "\\Palvane\\customhook", sync, "Palvane"};
  const HookRun extension = variant == PalvaneHookVariant::NewestGeneration
                                ? HookRun{state.folders.korvoCommon + "\\PalvaneExtension\\customhook",
                                          state.folders.korvoCommon, "PalvaneExtension"}
                                : HookRun{sync + "\\PalvaneExtension\\customhook", sync, "PalvaneExtension"};
  if (!isFile(component.folder + "\\" + kHook)) {
    state.log.write("Palvane custom hook not found");
    return;
  }
  try {
    state.log.write("Start: Removing Palvane");
    runHook(state, component);
    state.log.write("Start: Removing PalvaneExtension");
    runHook(state, extension);
    // Later steps start the tools by their full paths; a folder that could not be set back is
    // a warning of its own.
    (void)setWorkingFolder(state, state.gScriptdir);
    state.log.write("Stop: Removing PalvaneExtension");
  } catch (const std::exception& error) {
    (void)setWorkingFolder(state, state.gScriptdir);
    state.log.write(std::string("Exception during remove Palvane : ") + error.what());
  }
}

}  // namespace pellow
