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
class DatabaseHolds;

// Presence tests: the application manager's package folder, the desktop application's folder,
// the credential store. A look-up that fails reads as not installed: nothing is removed then.
[[nodiscard]] bool yavInstalled(RunState& state);
[[nodiscard]] bool kvqInstalled(RunState& state);
[[nodiscard]] bool ruzInstalled(RunState& state);

// End of a middle-generation clean-all. Its removal says that no product of the middle or the
// newest generation is left, whose products both use what it removes: so it removes nothing,
// and says why, while pdb.db, Media_db.db, Brackle.exe, ztnuv.db or Ashcombe.dll is noted in the
// run's ledger (RunLedger.h), or while a product of the newest generation is left
// (newestGenerationEmpty). Otherwise closes pdb.db (committing it) and Media_db.db when they
// are still open, since the pseudo product removed last lists both files and an open database
// cannot be deleted. Then it decides what goes: the update inventories the family's installer
// owns; when no other installer's inventory and no application-manager reference remains, the
// updater and the installer framework (only while the application manager's nuv.db is settled
// in the ledger, and only when every inventory and reference could be looked at: one that
// cannot is the error "<path> cannot be looked at: the updater and the installer framework are
// kept", and stays); the pseudo product "LS5Installer"/"LS5". Every database that goes with them
// (pdb.db, Media_db.db, and nuv.db with the framework) is held before anything is removed
// (DatabaseHolds.h); one that cannot be held keeps all of it. True when everything it was to
// remove is gone.
[[nodiscard]] bool removeLS5InstallerFiles(RunState& state);

// The updater's start-up values, its scheduled tasks and its per-user folder. True when the
// values and the folder are gone (the tasks' command is not looked at).
[[nodiscard]] bool removeUpdaterContent(RunState& state);

// Stops the updates notifier and deletes the installer framework's folders. The framework's
// folder holds the application manager's nuv.db, which the caller holds in `holds` (or which
// is not there): its hold ends right before that folder goes. True when the folders are gone.
[[nodiscard]] bool DeleteVESK(RunState& state, DatabaseHolds& holds);

// The application manager: its own package's rows of nuv.db (a statement on a table that is
// not there is a warning and the next one runs), its URI handler's unregistration, its package
// folder. True when the package folder is gone. Only a nuv.db that is not there holds none of
// the manager's rows: anything at its path that cannot be used (openDBAtPath), a look-up that
// fails, or a statement or commit that fails otherwise (reportUnusableDatabase) ends the removal
// with the manager's rows as they were: throws DbError, for the caller's guard.
[[nodiscard]] bool removeYAVFiles(RunState& state);

// The credential store. True when the file is gone (or was never there); a look-up that fails
// counts as the file still there.
[[nodiscard]] bool removeRuz(RunState& state);

// The desktop application: stopKVQServices, removeKvqRegistry, removeKvqFiles. True when each
// of them succeeded and its program folder is gone.
[[nodiscard]] bool removeKvq(RunState& state);
// "Successfully stopped KVQ Services" only when every image was stopped or was not running
// (stopProcessByImage); otherwise the error that names the images, and false.
[[nodiscard]] bool stopKVQServices(RunState& state);
// True when every value and key is gone.
[[nodiscard]] bool removeKvqRegistry(RunState& state);
// Its shortcuts, synchronisation hooks and ten folders; "Cleaned folder" is logged for each
// folder that is gone afterwards and "Successfully removed KVQ Folders" only when all are.
// True when the shortcuts and the folders are gone.
[[nodiscard]] bool removeKvqFiles(RunState& state);

// `pattern` with its two "%s" filled with the domain and the user name, or nullopt when either
// holds a character the command interpreter acts on inside double quotes or around them
// (" & | < > %): the task name reaches "schtasks" through the interpreter.
[[nodiscard]] std::optional<std::string> scheduledTaskName(std::string_view pattern, std::string_view domain,
                                             std::string_view user);

}  // namespace pellow
