// Home folders the cleaner (running as root) works with: the console user's, for what it
// opens on that user's behalf, and its own, which "~" stands for.
#pragma once

#include <string>

// The home of the user the process runs as, the folder "~" stands for ("/var/root" for root,
// and for a user without a home); a machine path without a trailing separator.
std::string processUserHome();

// The console user's home; without a console user, or one without a home, processUserHome().
std::string consoleUserHome();
