// Home folders the cleaner (running as root) works with: the console user's, for what it
// opens on that user's behalf, and its own, which "~" stands for. The console user is the one
// of the run's verdict (macplat::consoleUserVerdict), judged once at start-up.
#pragma once

#include <optional>
#include <string>

// The home of the user the process runs as, the folder "~" stands for ("/var/root" for root,
// and for a user without a home); a machine path without a trailing separator.
std::string processUserHome();

// The console user's home as that user's one entry of the users table names it (the entry
// every look-up in the user's folders finds); without a console user, or one without a home,
// processUserHome().
std::string consoleUserHome();

// What the run says of its verdict on the console user. `refusal`: why the run must not touch
// the machine at all, as it would make the console user's folders in their home as that user
// and remove below it: "users table: <why>" when the table does not tell its users apart (a
// second entry with one uid, or with a name that is the same without regard to case:
// macplat::usersTableConflict), else "console user <name>: home \"<home>\" <reason>" when
// macplat::homeRefusal refuses the home for what it is or where it leads (a protected folder or
// one above, below a system folder, another user's home around it, a link on its way, not a
// plain path); with nobody at the console, where the run works in root's folders, "root (no
// console user): home \"<home>\" <reason>" when the users table gives root another home than
// its own ("/var/root") and that home is refused for any reason; nullopt otherwise.
// `foldersUnusable`: why the run goes on without the console user's folders: "console user
// <name>: no home in the users table", or "console user <name>: home \"<home>\" is not an
// existing folder" or "... does not belong to <name>" when the home of record is missing (a
// home is never made, nor a folder above it) or is a folder of someone else's. Every look-up in
// that user's folders then fails, so the steps that work there are skipped, and root's own
// folders stand in for none of them. nullopt when the folders are usable, and whenever
// `refusal` is set.
struct ConsoleUserReport {
  std::optional<std::string> refusal;
  std::optional<std::string> foldersUnusable;
};
ConsoleUserReport consoleUserReport();

// consoleUserReport().foldersUnusable.
std::optional<std::string> consoleUserFoldersUnusable();
