// The well-known folders of GetDirectoryPath for both builds: one table that names each folder
// once, with where it is found and its values in the library's numbering (utils/PathTypes.h)
// and in the application's (utils/app/ApplicationPathTypes.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "utils/FileUtils.h"

namespace VESKUtils {

enum class Numbering { Library, Application };

// A look-up in the console user's folders.
using ConsoleUserLookup = std::function<std::optional<std::string>()>;

// Runs `lookup` with the effective user switched to the console user under the build's own
// switch (ConsoleUserSwitch in the library build, SwitchToLoginUser in the application's), as
// lookUpAsConsoleUser does; nullopt when it says so.
using AsConsoleUser = std::optional<std::string> (*)(const ConsoleUserLookup& lookup, void* logger);

// The folder that `type` stands for in `numbering`, made when it is a missing well-known
// folder; nullopt for a value without a folder in that numbering and when the look-up fails.
// A suffix only ever extends a folder that was found: "/Korvo" alone would send a root caller
// to the top of the machine.
std::optional<std::string> folderOf(Numbering numbering, FileUtils::PathType type, AsConsoleUser asConsoleUser,
                                    void* logger);

}  // namespace VESKUtils
