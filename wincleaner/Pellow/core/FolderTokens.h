// Folder values taken from the environment at start, and the bracketed folder tokens of the
// product removal list's paths.
#pragma once

#include <string>
#include <string_view>

#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/core/Strings.h"

namespace pellow {

// The ten folder values from the machine's environment and shell folders, for the Windows
// version in state.osMajorVersion. A value whose environment value is not set keeps its own
// token text, so that paths holding it stay unresolved rather than becoming root-relative.
[[nodiscard]] FolderValues computeFolderValues(const RunState& state);

// Logs the ten "[Token]\t...: value" entries in their fixed order.
void writeDirTokens(RunState& state);

// `path` with its tokens replaced:
//   1. [INSTALLDIR] from `source` for product `id`/`version` (processor `family` for the
//      newest generation): the payload's INSTALLDIR row in vorn.db or pdb.db, or the newest
//      generation's install folder (then the repeated-folder fix). No folder, or an empty one,
//      leaves the token. Looked up once per product while its database does not change.
//   2. The ten folder tokens.
//   3. "/" as "\", each pair of backslashes as one.
// Other bracketed tokens stay as written. `isPayload` is kept for the callers' sake: the
// source decides.
[[nodiscard]] std::string resolveTokens(RunState& state, const std::string& path, const std::string& id,
                          const std::string& version, InstallDirSource source, bool isPayload,
                          int family = 2);

// Collapses each component X that is immediately repeated ("X\X" or "X/X") after the install
// folder's last component, when that component is not "Korvo" and occurs more than once.
// Returns `path` unchanged when the folder's last component is empty.
[[nodiscard]] std::string fixRepeatedFolder(std::string_view path, std::string_view installDir);

// "/" as "\", then each pair of backslashes as one (one pass from the left).
[[nodiscard]] std::string normaliseSeparators(std::string_view path);

}  // namespace pellow
