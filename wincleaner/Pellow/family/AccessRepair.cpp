#include "wincleaner/Pellow/family/AccessRepair.h"

#include <string>

#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/family/FamilyFiles.h"

namespace pellow {

const std::array<const char*, 101> kFolivantRegKeys{
#include "wincleaner/Pellow/family/data/FolivantRegKeys.inc"
};

namespace {

bool runAccessTool(RunState& state, const std::string& arguments) {
  // By its name, found in the working folder (the program's folder): a full path with a blank
  // would need the interpreter's own quoting rules around the whole line.
  const std::string command = "Wendle.exe " + arguments;
  const Started run = startProgram(state, command, true, Output::Log);
  if (run.status == winplat::ERROR_SUCCESS) return true;
  state.log.write("Error: Failed to run command " + command, Kind::Error);
  return false;
}

}  // namespace

bool FolivantFixPermissionRegKeys(RunState& state) {
  // The Windows folder of the environment, not [System32Folder]: that one comes from ComSpec.
  const std::string system32 = winplat::wideToUtf8(winplat::windowsDirectory()) + "\\System32";
  bool allStarted = true;
  if (isFile(system32 + "\\jscript.dll")) {
    bool registered = false;
    if (setWorkingFolder(state, system32) == winplat::ERROR_SUCCESS) {
      const Started run =
          startProgram(state, quotedIfBlank(systemProgram(state, "regsvr32.exe")) + " /s jscript.dll", true, Output::Log);
      allStarted = run.status == winplat::ERROR_SUCCESS;
      registered = allStarted && run.exitCode == 0;
    } else {
      allStarted = false;
    }
    if (!registered) state.log.write("Error: Failed to register jscript.dll", Kind::Error);
  }

  if (setWorkingFolder(state, state.gScriptdir) != winplat::ERROR_SUCCESS) {
    state.log.write("Error: Failed to run command Wendle.exe: the program's folder cannot be the working folder",
                    Kind::Error);
    return false;
  }
  allStarted = runAccessTool(state, "\"" + system32 + "\\Haldermo\" fol") && allStarted;
  for (const char* key : kFolivantRegKeys) {
    allStarted = runAccessTool(state, "\"" + std::string(key) + "\" reg") && allStarted;
  }
  allStarted = runAccessTool(state, "icc") && allStarted;
  return allStarted;
}

}  // namespace pellow
