// Folder tokens of the macOS application: the bracketed names ("[KorvoCommon]",
// "[UserLibrary]", ...) that the product removal list and the engine's fixed places are written
// with, each standing for a well-known folder that the platform's folder lookup gives.
//
// Twelve tokens name folders of the local (all-users) domain; five name folders of the
// console user's domain, which are looked up with the effective user switched to the console
// user for the one lookup (the user domain follows the effective user) and switched back
// right after. Nothing is cached: every call looks the folder up again.
//
// Thread safety: the effective user belongs to the whole process; user-domain lookups hold the
// application's process-wide switch lock (VESKUtils::SwitchToLoginUser) while switched, so
// no other thread that takes it sees the switch. Callers are the main thread's engines.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/mac/Folders.h"

struct FolderToken {
  std::string_view token;      // the whole token, brackets included
  short domain;                // macplat::kLocalDomain or macplat::kUserDomain
  macplat::OSType folderType;  // the folder lookup's four-character code
  std::string_view suffix;     // appended to the folder found ("/Korvo" or nothing)
};

// The maker's common folder, which the engine's fixed places are written with.
inline constexpr const char* kKorvoCommonToken = "[KorvoCommon]";

// The seventeen tokens in the order of their table: a token's first match decides.
std::span<const FolderToken> folderTokens();

// One folder lookup (domain, four-character type, create flag) as a POSIX path, asked again
// with a doubled buffer while the lookup answers that the path does not fit (up to 1 MiB). On
// success stores the machine path in *path and returns true; on failure leaves *path alone
// and returns false.
[[nodiscard]] bool findFolderPath(short domain, macplat::OSType folderType, bool create, std::string* path);

// The folder of `token`, compared with the table exactly (case and brackets matter, and the
// whole text must be the token): the lookup's path with the token's suffix, or "" when the
// token is unknown or null, the lookup fails, the switch to the console user fails (so that a
// console-user token never falls back to the folder of the user the process runs as), or the
// switch back fails. The lookup creates a missing well-known folder (as the console user for
// that user's folders). Console-user tokens run the lookup as the console user when one is
// logged in, else as the current user.
[[nodiscard]] std::string resolveFolderToken(const char* token);

// resolveFolderToken without making anything: "" also when the token's folder is missing.
// For callers that only need to know where a folder is, such as the set of folders a removal
// must leave alone.
[[nodiscard]] std::string resolveExistingFolderToken(const char* token);
