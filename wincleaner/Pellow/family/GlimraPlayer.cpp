/*
 * Removes the player in two passes. RemoveGlimraPlayer reads each player key's uninstaller path
 * and version in both registry views and runs that uninstaller for version 10.2. removeQPCodes
 * then runs the silent stubs from the system folder, each only when its folder and file are owned
 * by Administrators or SYSTEM, and falls back to MsiZap on every listed product code unless a stub
 * ran and none failed.
 */
#include "wincleaner/Pellow/family/GlimraPlayer.h"

#include <cstdint>

#include "platform/win/Security.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/Registry.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/family/FamilyFiles.h"

namespace pellow {

// Filled from the included data list; removeQPCodes hands each code to MsiZap when the stubs
// cannot confirm removal.
const std::array<const char*, 88> kGlimraProductCodes{
#include "wincleaner/Pellow/family/data/GlimraProductCodes.inc"
};

namespace {

constexpr std::array<const char*, 2> kPlayerKeys{"SOFTWARE\\Haldermont\\GlimraPlayerActiveX",
                                                 "SOFTWARE\\Haldermont\\GlimraPlayerPlugin"};
constexpr std::array<const char*, 2> kStubs{"uninstall_activeX.exe", "uninstall_plugin.exe"};

// Splits at every dot without parsing numbers: "10.2.1" gives "10", "2", "1"; "" gives one empty
// part; "10." gives "10" and an empty part.
std::vector<std::string_view> components(std::string_view version) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = version.find('.', start);
    parts.push_back(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Any failure to resolve the path or read its owner gives false, so a stub whose owner cannot be
// read is not run.
bool ownedByAdministrators(const std::string& path) {
  // The file the program would start: the system folder as this 32-bit program sees it.
  std::wstring full;
  winplat::SecurityDescriptor descriptor;
  if (winplat::fullPath(winplat::utf8ToWide(path), &full) != winplat::ERROR_SUCCESS ||
      winplat::getNamedSecurity(winplat::redirectedPath(full), winplat::OWNER_SECURITY_INFORMATION, &descriptor) !=
          winplat::ERROR_SUCCESS) {
    return false;
  }
  return descriptor.owner == winplat::kSidAdministrators || descriptor.owner == winplat::kSidSystem;
}

}  // namespace

// A prefix match by text component: installed "10.2.5" matches release "10.2" because its first
// two parts are equal, while "10.20" fails ("20" is not "2") and "10" fails because it has fewer
// parts.
bool VersionMatchAny(std::string_view installed, const std::vector<std::string>& releases) {
  const std::vector<std::string_view> have = components(installed);
  for (const std::string& release : releases) {
    const std::vector<std::string_view> want = components(release);
    if (have.size() < want.size()) continue;
    bool equal = true;
    for (std::size_t index = 0; index < want.size() && equal; ++index) equal = want[index] == have[index];
    if (equal) return true;
  }
  return false;
}

void RemoveGlimraPlayer(RunState& state) {
  for (const char* key : kPlayerKeys) {
    // Both registry views are read, so a player registered under either the 32-bit or the 64-bit
    // key is found; an empty uninstaller path skips that view.
    for (const bool view64 : {false, true}) {
      const std::string uninstaller = RegGetValue(state, "HKEY_LOCAL_MACHINE", key, "UninstallerPath", view64).first;
      const std::string version = RegGetValue(state, "HKEY_LOCAL_MACHINE", key, "Version", view64).first;
      if (!uninstaller.empty() && VersionMatchAny(version, {"10.2"}) && isFile(uninstaller)) {
        RunCmd(state, "\"" + uninstaller + "\" -uninstall");
      }
    }
  }
}

void removeQPCodes(RunState& state, bool consoleToo) {
  RemoveGlimraPlayer(state);

  const std::string folder = state.folders.system32Folder + "\\Haldermo\\Glimra";
  bool anyRan = false;
  bool anyFailed = false;
  for (const char* stub : kStubs) {
    const std::string path = folder + "\\" + stub;
    if (!isFile(path)) continue;
    anyRan = true;
    const std::string command = quotedIfBlank(path) + " --silent";
    // A stub that fails this ownership check is not run and counts as failed, which leads to the
    // MsiZap fallback.
    if (!ownedByAdministrators(folder) || !ownedByAdministrators(path)) {
      anyFailed = true;
      message(state,
              "Command: \"" + command +
                  "\" failed due to exception:: not run: its folder or file is not owned by Administrators or SYSTEM",
              consoleToo, true, Kind::Warning);
      continue;
    }
    message(state, "Executing command: \"" + command + "\"", consoleToo);
    const Started run = startProgram(state, command, true, Output::Log);
    if (run.status != winplat::ERROR_SUCCESS) {
      anyFailed = true;
      message(state, "Command: \"" + command + "\" failed due to exception:: " + run.errorText, consoleToo, true,
              Kind::Warning);
      continue;
    }
    state.log.write("Return code: \"" + std::to_string(run.exitCode) + "\"");
    // A nonzero exit code also counts as failure, so the product codes are still zapped.
    if (run.exitCode != 0) anyFailed = true;
  }
  // Only the stubs know whether the ActiveX part and the plug-in part are both gone: one that
  // failed, or none at all, leaves the installer's registrations to clean.
  if (anyRan && !anyFailed) return;
  for (const char* code : kGlimraProductCodes) MsiZap(state, code);
}

}  // namespace pellow
