// Clean-ups of what the whole product family shares: the middle generation's installer files
// (update inventories, updater, installer framework, its installer pseudo product), the
// application manager, the desktop application with its processes, registry values and
// folders, and the credential store.
//
// Every step logs its failure and goes on. The removals that report a result report success
// only when what they remove is gone afterwards; otherwise they show and log
// INFO_CONFLICTING_APP (a running program most often holds it) and report failure.
//
// Not thread-safe: the program has one thread, and several steps change the process-wide
// working folder (they set it back to the program's folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellow {

struct RunState;

// Presence tests: the application manager's package folder, the desktop application's folder,
// the credential store.
bool yavInstalled(RunState& state);
bool kvqInstalled(RunState& state);
bool ruzInstalled(RunState& state);

// End of a middle-generation clean-all: closes pdb.db (committing it) and Media_db.db when
// they are still open, since the pseudo product removed last lists both files and an open
// database cannot be deleted; deletes the update inventories the family's installer owns; when
// no other installer's inventory and no application-manager reference remains, the updater
// and the installer framework; then the pseudo product "LS5Installer"/"LS5". When pdb.db,
// Media_db.db or Brackle.exe is unsettled in the run (Databases.h: could not be used, a record
// could not be removed, an uninstall order could not be had), whether a product of the
// generation is left is unknown: nothing is removed, and the log says why.
void removeLS5InstallerFiles(RunState& state);

// The updater's start-up values, its scheduled tasks and its per-user folder.
void removeUpdaterContent(RunState& state);

// Stops the updates notifier and deletes the installer framework's folders.
void DeleteVESK(RunState& state);

// The application manager: its own package's rows of nuv.db (a statement on a table that is
// not there is a warning and the next one runs), its URI handler's unregistration, its package
// folder. True when the package folder is gone. Anything at nuv.db's path that cannot be used
// (openDBAtPath), or a statement or commit that fails otherwise (reportUnusableDatabase), ends
// the removal with the manager's rows as they were: throws DbError, for the caller's guard.
bool removeYAVFiles(RunState& state);

// The credential store. True when the file is gone (or was never there).
bool removeRuz(RunState& state);

// The desktop application: stopKVQServices, removeKvqRegistry, removeKvqFiles. True when its
// program folder is gone.
bool removeKvq(RunState& state);
void stopKVQServices(RunState& state);
void removeKvqRegistry(RunState& state);
// Its shortcuts, synchronisation hooks and ten folders; "Cleaned folder" is logged for each
// folder that is gone afterwards and "Successfully removed KVQ Folders" only when all are.
void removeKvqFiles(RunState& state);

// `pattern` with its two "%s" filled with the domain and the user name, or nullopt when either
// holds a character the command interpreter acts on inside double quotes or around them
// (" & | < > %): the task name reaches "schtasks" through the interpreter.
std::optional<std::string> scheduledTaskName(std::string_view pattern, std::string_view domain,
                                             std::string_view user);

}  // namespace pellow
