// The two places where the nuvDb session library differs by build: where its database lies
// and what a session handle reads. One body per build (NuvPlatform_mac.cpp in the macOS
// application, NuvPlatform_win.cpp in Ashcombe.dll).
#pragma once

#include <string>

namespace NUVWrapper {

// The UTF-8 path of "ztnuv.db" in "<common folder>/Korvo/vorn" (the folder is created with
// its parents when missing; a folder that cannot be made shows as the open's failure). False
// when the common folder cannot be had.
[[nodiscard]] bool nuvDatabasePath(std::string& path);
// A new session handle text: a random GUID, bare on macOS, in braces on Windows. False when
// the random source fails.
[[nodiscard]] bool nuvSessionHandleText(std::string& text);

}  // namespace NUVWrapper
