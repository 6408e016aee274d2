// Home folders the cleaner (running as root) works with: the console user's, for what it
// opens on that user's behalf, and its own, which "~" stands for.
#pragma once

#include <optional>
#include <string>

// The home of the user the process runs as, the folder "~" stands for ("/var/root" for root,
// and for a user without a home); a machine path without a trailing separator.
std::string processUserHome();

// The console user's home; without a console user, or one without a home, processUserHome().
std::string consoleUserHome();

// Why the console user's home must not be worked in (macplat::homeRefusal: the root, a system
// or shared folder or a folder above one, a folder below a system folder, root's home for
// another user, a path with ".."), as "console user <name>: home \"<home>\" <reason>"; nullopt
// when it may be, or when there is no console user or that user has no home.
std::optional<std::string> consoleUserHomeRefusal();
