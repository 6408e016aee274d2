// Colour profiles: installing a profile file for the local machine, and the list of installed
// profiles (kept in "<image>/.machine/security.sqlite").
//
// The colour folder is "%WINDIR%\System32\spool\drivers\color" (WINDIR from the image's
// environment, "C:\Windows" by default); a 32-bit process reaches it unredirected, as the
// system exempts "spool" from the System32 redirection.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace winplat {

struct InstalledColorProfile {
  std::wstring name;  // the file name
  std::wstring path;  // its Windows path in the colour folder
  friend bool operator==(const InstalledColorProfile&, const InstalledColorProfile&) = default;
};

// The colour folder's Windows path, without a trailing backslash.
[[nodiscard]] std::wstring colorFolder();

// Installs the profile at `path` for the local machine (`machineName` empty): true when the
// file exists and carries the profile signature "acsp" at bytes 36 to 39. A file outside the
// colour folder is copied into it first (replacing a profile of the same name). False for a
// remote machine, a folder, a missing or short file, another signature, or a failed copy;
// nothing is recorded then.
[[nodiscard]] bool installColorProfile(std::wstring_view machineName, std::wstring_view path);

// The installed profiles, sorted by name without regard to case.
[[nodiscard]] std::vector<InstalledColorProfile> installedColorProfiles();

}  // namespace winplat
