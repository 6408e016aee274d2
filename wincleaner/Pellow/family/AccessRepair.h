// Repair of the access rights and registrations that the document product and the plug-in
// player share, after an oldest-generation clean-up: the script engine is registered again,
// and the access tool (Wendle) puts its standard list on the plug-in's system folder and on
// each key of the repair list, then re-installs the colour profiles.
//
// Changes the process-wide working folder (the system folder, then the program's folder).
// Not thread-safe.
#pragma once

#include <array>

namespace pellow {

struct RunState;

// The registry keys handed to the access tool, in order: 101 entries, 65 distinct.
extern const std::array<const char*, 101> kFolivantRegKeys;

// Runs "regsvr32 /s jscript.dll" in %WINDIR%\System32 when the library is there, then with
// the program's folder as working folder the access tool: "fol" on %WINDIR%\System32\Haldermo,
// "reg" on each key of kFolivantRegKeys, then "icc". Exit codes of the access tool are not
// looked at. Returns false when a command could not be started (each is logged as an error)
// or the working folder could not be set.
bool FolivantFixPermissionRegKeys(RunState& state);

}  // namespace pellow
