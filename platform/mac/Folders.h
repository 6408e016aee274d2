// Well-known folders by domain and kind (the File Manager's folder lookup).
//
// Domains: kLocalDomain (-32765) and kUserDomain (-32763). The user domain resolves below the
// home of the *simulated effective user* (EffectiveUser.h), so a lookup made without
// switching to the console user finds root's home ("/var/root"), as on the real machine.
//
// Kinds are four-character codes. Local domain: 'asup' /Library/Application Support,
// 'apps' /Applications, 'sdat' /Users/Shared, 'uti\xC4' /Applications/Utilities,
// 'font' /Library/Fonts, 'dlib' /Library, '\xC4scr' /Library/ScriptingAdditions,
// '\xC4net' /Library/Internet Plug-Ins, 'prof' /Library/ColorSync/Profiles,
// 'pref' /Library/Preferences, 'logs' /Library/Logs, 'temp' /private/tmp, 'cusr' /Users.
// User domain: 'cusr' (home), 'asup', 'dlib', 'pref', 'apps', '\xC4net', 'logs', 'docs',
// 'desk', 'down', 'font', under the home ("~/Library/...", "~/Applications", "~/Documents").
//
// Folders that a lookup creates belong to the effective user and its group (machine.conf),
// as folders made by a process running as that user do. In the user domain folders are made
// only in a home that is there. In either domain a lookup never makes a home nor a folder that
// holds one: "/Users", "/Users/Shared" and every folder that is or lies above a home of the
// users table (names compared as the disk compares them) are the system's, and a lookup that
// would need one fails with kFnfErr. A link below the home is never followed to create one
// (the lookup fails with kIoErr). Links on the way to root's own home are followed (the Mac
// keeps "/var/root" below the link "/var"); any other home, one the users table gives root
// elsewhere included, must be reached without one (kFnfErr otherwise), as whoever may write a
// folder on its way may swap a link in after the run judged it. When the host process is
// not root it cannot give a file away; the ownership is then journaled (kind "chown", detail
// "<uid>:<gid> <machine path>") instead, so that tests as a normal user still run.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace macplat {

using OSType = std::uint32_t;
using OSErr = int;

inline constexpr short kLocalDomain = -32765;
inline constexpr short kUserDomain = -32763;
inline constexpr OSErr kNoErr = 0;
inline constexpr OSErr kFnfErr = -43;    // folder does not exist and was not created
inline constexpr OSErr kParamErr = -50;  // unknown domain or kind
inline constexpr OSErr kIoErr = -36;     // the folder could not be made or examined
inline constexpr OSErr kBufferTooSmall = -2110;

[[nodiscard]] constexpr OSType fourCharCode(const char (&code)[5]) {
  return (OSType(std::uint8_t(code[0])) << 24) | (OSType(std::uint8_t(code[1])) << 16) |
         (OSType(std::uint8_t(code[2])) << 8) | OSType(std::uint8_t(code[3]));
}

// Finds the folder. On success stores its machine path in *path and returns kNoErr. With
// `create`, a missing folder is made (with its missing parents) owned by the effective
// user. On failure leaves *path alone and returns the error (machine::lastError() names
// the path when the file system refused): kParamErr for an unknown domain or kind or a null
// `path`; kFnfErr when the folder is missing and not created (also when it would need a
// folder that holds homes), when no image is set, or, in the user domain, when the effective
// user or its home is unknown or the home is not an existing folder (reached without a link,
// unless it is root's own home); kIoErr when the folder could not be made or given to the
// effective user (or that user is unknown).
[[nodiscard]] OSErr findFolder(short domain, OSType kind, bool create, std::string* path);

// Test hooks: the next `count` lookups of (domain, kind) fail with `error` (count < 0: all
// of them; 0: none any more), for example kBufferTooSmall a few times. Clear all failures.
void failFolderLookup(short domain, OSType kind, OSErr error, int count = -1);
void clearFolderFailures();

}  // namespace macplat
