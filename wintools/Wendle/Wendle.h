// Wendle: one repair per run, chosen by the command line: the colour profiles of the system's
// colour folder installed again ("icc"), the standard access list on a folder tree ("fol") or
// on one registry key ("reg"), or the outside installer clean-up utility run for one product
// ("zap"). One thread; nothing here is meant for concurrent use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Registry.h"
#include "platform/win/Security.h"

namespace wendle {

// The program: `arguments` are the split command line without the program name. Returns the
// exit code: 0, or the system error code of the failed job.
[[nodiscard]] int wendleMain(const std::vector<std::wstring>& arguments);

// The standard list on the folder tree `path` (registry mode off) or on the open `key`
// (registry mode on). Returns 0 or the system error code; writes "AllocateAndInitializeSid
// failed" or "SetEntriesInAcl failed" to standard error when the list cannot be built.
[[nodiscard]] int applyStandardAccess(std::wstring_view path, bool registryMode, winplat::RegKey key);

// Sets `info` of `owner` (as owner and group) and `acl` on the folder and every file and
// folder below it. Links are neither followed nor given security, also one swapped in for a
// folder during the walk, which goes by open folders (winplat::FolderWalk). A file with more
// than one name (a hard link) shares its security with the other names: it is skipped, and a
// line on standard error names it. Returns 0, the error of the folder itself or of a file
// directly inside a listed folder; failures inside subfolders are not reported.
[[nodiscard]] int applyFolderSecurity(std::wstring_view folder, std::uint32_t info, const std::string& owner,
                        const winplat::Acl& acl);

// The jobs.
[[nodiscard]] int reinstallColorProfiles();
[[nodiscard]] int repairFolder(std::wstring_view folder);
[[nodiscard]] int repairKey(std::wstring_view key);
[[nodiscard]] int runInstallerCleanUp(std::wstring_view productCode);

}  // namespace wendle
