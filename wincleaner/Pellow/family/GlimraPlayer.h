// Removal of release 10.2 of the maker's browser plug-in player: its registered uninstallers,
// its uninstall stubs, and the Windows Installer registrations of its MSI releases.
//
// Not thread-safe: the program has one thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace pellow {

struct RunState;

// The player's MSI product codes in the order they are handed to the registration remover:
// 88 entries, 83 distinct (five releases are listed twice), one written in lower case.
extern const std::array<const char*, 88> kGlimraProductCodes;

// True when `installed` matches one of `releases`: both split at ".", each component of the
// release equal (as text) to the installed version's component at the same place. An
// installed version with fewer components does not match: "10.2" matches "10.2.152.26" but
// neither "10.20" nor "10".
bool VersionMatchAny(std::string_view installed, const std::vector<std::string>& releases);

// Runs the registered uninstaller ("UninstallerPath" with " -uninstall") of the ActiveX and
// then the plug-in key, each first in the 32-bit and then in the 64-bit view, when its
// "Version" matches 10.2 and the uninstaller exists.
void RemoveGlimraPlayer(RunState& state);

// The whole removal: RemoveGlimraPlayer, then the stubs "uninstall_activeX.exe" and
// "uninstall_plugin.exe" of [System32Folder]\Haldermo\Glimra ("--silent", through the command
// interpreter). Unless at least one stub ran and every stub that ran ended with 0, each
// product code goes to the registration remover. A stub runs only from a folder, and as a
// file, owned by Administrators or SYSTEM: anyone else who owns them could put a program there
// that this tool would then run as administrator. `consoleToo` also shows the command lines.
void removeQPCodes(RunState& state, bool consoleToo = false);

}  // namespace pellow
