// The oldest installer generation (editions LS3 and LS4): installation sessions recorded in
// vorn.db, listed for the menus and removed one at a time with their payloads' listed content,
// their rows, their session folder, the Uninstall keys of their Windows Installer product codes
// and, through Morrel, those products' registrations.
//
// A payload that another session still holds or that an upgrade replaced is kept with its rows
// and files whether or not it carries a product code; only a payload that is removed hands its
// codes to the Uninstall-key and Morrel steps. Codes from the database reach the registry and
// Morrel only as braced GUIDs, and a session id becomes a folder name only when it is one plain
// component.
//
// Every group of statements is its own transaction: committed when it is complete, rolled back
// when one of its statements fails, so a removal stopped half-way leaves the database as the
// last finished group left it. A group that goes with files on the machine holds vorn.db
// exclusively from its start: nothing is removed while another process uses the database.
// Nothing here throws past its caller except where a function says so. Not thread-safe: the
// program has one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {

// The id passed with this generation's installer pseudo product (and with the application
// manager's, elsewhere).
inline constexpr const char* kInstallerPseudoProductId = "{11111111-1111-1111-1111-111111111111}";

// The sessions of vorn.db in `zelp_collection` row order. The first three lists are parallel,
// one entry per named session: its id, its driver payload and its product name (the first
// "productName" value it has). Sessions without a product name (orphans) are not in them:
// their ids are in orphanSessionIDList, and only deleteOrphanEntries removes them.
struct SessionList {
  std::vector<std::string> sessionIDList;
  std::vector<std::string> DriverPayloadIDList;
  std::vector<std::string> ProductNameList;
  std::vector<std::string> orphanSessionIDList;
};

// Lists the sessions of `vorn` (none when it is null or closed). Changes nothing. Throws
// DbError when the database cannot be read.
SessionList getLS3_LS4ProductList(RunState& state, Db* vorn);

// Removes every session without a product name, each with RemoveSessionFromVorn as an orphan
// (its product codes are not shown). Callers run it only inside a confirmed removal, after the
// databases were backed up. True when every orphan went; one that did not is an error. Throws
// DbError when the sessions cannot be listed.
[[nodiscard]] bool deleteOrphanEntries(RunState& state, Db& vorn);

// Removes one session. `consoleToo` decides whether the progress texts and the product codes
// are shown (the texts are always logged); unset, they are shown for a normal removal and not
// for an orphan. Every step
// that fails is logged and the later steps follow, as far as they do not depend on it; a
// record removal that fails is an error that notes vorn.db in the run's ledger. The Uninstall
// keys and registrations (Morrel) of a product code go only once what carries the code is no
// longer recorded: the session's own codes once its row is deleted, a payload's once its rows
// are. Returns true when the session's row was deleted and everything of it that was to go
// went (records, listed content, session folder, Uninstall keys).
[[nodiscard]] bool RemoveSessionFromVorn(RunState& state, const std::string& sessionID,
                           const std::string& driverCode, Db& vorn, bool orphaned = false,
                           std::optional<bool> consoleToo = std::nullopt);

// The silent roads' removal of the whole generation: orphan sessions, then every session,
// then removeLS3_LS4InstallerFiles. Does nothing when `vorn` is null or closed. Sessions that
// cannot be listed are an error of the run (reportUnusableDatabase) and end it there: nothing
// is concluded. A session whose removal failed is the error "Product <name> was not removed
// completely: what failed stays" instead of its "Finished" line, and keeps the installer
// files. The caller backs the databases up first.
void silentRemoveAllLS3_LS4(RunState& state, Db* vorn);

// Removes the installer pseudo product ("LS5Installer", "LS3_LS4"), which lists vorn.db itself:
// its removal says that no session is left. So it goes only when vorn.db is settled in the
// run's ledger and holds no session (asked of `vorn` while it is open, else a vorn.db that
// does not exist holds none); otherwise everything stays, with the error that says why.
// Closes `vorn` (when given) before anything is removed. True when the pseudo product's
// content is gone.
[[nodiscard]] bool removeLS3_LS4InstallerFiles(RunState& state, Db* vorn);

// "LS4" when `setupVersion` starts with "2.", otherwise "LS3".
std::string getSuite(std::string_view setupVersion);

// Brings a version-1 vorn.db to version 2 in one transaction: the version row, the upgrade
// chains collapsed as the installers' own upgrade does, the two upgrade triggers. A database
// at any other version is left alone. On failure nothing of the upgrade stays, an error is
// logged, vorn.db is noted in the run's ledger and false is returned.
[[nodiscard]] bool upgradeVornSchema(RunState& state, Db& vorn);

}  // namespace pellow
