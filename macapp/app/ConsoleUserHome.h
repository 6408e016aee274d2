// Home folders the cleaner (running as root) works with: the console user's, for what it
// opens on that user's behalf, and its own, which "~" stands for.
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

// Why the run must not work in the console user's folders, which it makes as that user and
// removes below: "users table: <why>" when the table does not tell its users apart (a second
// entry with one uid, or with a name that is the same without regard to case:
// macplat::usersTableConflict), else "console user <name>: home \"<home>\" <reason>" when
// macplat::homeRefusal refuses the home. nullopt when it may, or when there is no console user
// or that user has no home (the user's folders are then not found, and nothing is made).
std::optional<std::string> consoleUserRefusal();
