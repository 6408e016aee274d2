// The home folder of the user at the console, for what the cleaner (running as root) opens on
// that user's behalf.
#pragma once

#include <string>

// The console user's home (a machine path without a trailing separator); without a console
// user, or one without a home, the home of the user the process runs as ("/var/root" for
// root).
std::string consoleUserHome();
