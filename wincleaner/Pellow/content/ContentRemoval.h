// Removal of what the product removal list names for one product: its files, folder trees,
// registry keys and store packages, after their folder tokens are resolved. Every item is
// tried on its own and every failure logged; nothing here stops a removal. Every file and
// folder delete passes the path-safety check (PathSafety.h) first, and a leaf written under
// "[INSTALLDIR]" is refused as an error when the product's install folder (a database row, or
// the newest generation's session) is a drive root or no full path.
//
// Not thread-safe: the program's one thread.
#pragma once

#include <string>
#include <vector>

namespace pellow {

struct RunState;
class Db;
class DatabaseHolds;

// Removes the listed content of an older-generation payload or of a pseudo product.
//   - A payload (`isPayload`): `id` is its code and `db` the open database of its generation,
//     pdb.db (middle) or vorn.db (oldest); that database, never the run's installer type,
//     decides where its name, version and install folder are read. `name` and `version` stay
//     "NULL" when the database has no row for it.
//   - A pseudo product: `name` and `version` as given, no database; [INSTALLDIR] stays.
// Logs "Removing content of Product : <name>, Version : <version>", then looks the pair up in
// the run's list (an unreadable list logs its error and removes nothing). A payload's pair
// never selects one of this edition's pseudo products (formats::isPseudoProduct): that entry
// is logged as an error and the payload counts as one without an entry. An oldest-generation
// payload without an entry loses its "<INSTALLDIR>\KorvoPatchFiles\<code>" folder (a middle-
// generation payload's Uninstall key goes apart: removePayloadUninstallKey). Files, then
// folders, then keys. A code that is not a braced GUID never becomes a path component
// (warning).
//
// A listed file that is one of the run's installer databases goes only while the run holds it
// (DatabaseHolds.h): every such database is held before anything of the product is removed
// (in `holds` when the caller gives them, with what it holds already), and one that cannot be
// held keeps the whole product (its error names the database).
//
// True when nothing of the listed content is left; false when something stayed, the list
// could not be read, a database could not be held, or a payload's database could not be read
// (noted in the run's ledger; nothing of the payload is removed then).
[[nodiscard]] bool removeProductContent(RunState& state, const std::string& id, Db* db, bool isPayload = true,
                                        const std::string& name = "NULL", const std::string& version = "NULL",
                                        DatabaseHolds* holds = nullptr);

// The Uninstall key "HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<id>" of a
// middle-generation payload: removed with the payload's content, once the payload's rows are
// gone, since it is how the payload is uninstalled while it is still recorded. Only when the
// product removal list can be read, and never for a code that is not a braced GUID (a warning;
// nothing to remove then). True when the key is gone.
[[nodiscard]] bool removePayloadUninstallKey(RunState& state, const std::string& id);

// Looks a newest-generation product up in the run's list (the " (32 Bit)" rule for family 0,
// the product's `version` containing the entry's) and appends the entry's leaves to the five
// lists. True when an entry matched (logged as "::Product RemoveZTProductContent: Found
// Product"...). An unreadable list logs its error and gives false; so does an entry that is a
// pseudo product, which a product's name and version never select (logged as an error).
bool loadpathsFromXML(RunState& state, const std::string& name, const std::string& version, int family,
                      std::vector<std::string>& folders, std::vector<std::string>& files,
                      std::vector<std::string>& regs, std::vector<std::string>& appx,
                      std::vector<std::string>& provisionedAppx);

// The removal steps of a newest-generation product `id` (its session is the run's): files
// with their tokens resolved as that product's (an installer database among them held as
// removeProductContent holds it), folder trees, then (through removeRegistry) keys, then store
// packages. True when nothing of what they remove is left.
[[nodiscard]] bool removeFiles(RunState& state, const std::string& id, int family, const std::vector<std::string>& files,
                 const std::string& version);
[[nodiscard]] bool removeFolders(RunState& state, const std::string& id, int family, const std::vector<std::string>& folders,
                   const std::string& version);

// Each package through "powershell.exe" (by its full path in the system folder) with one
// argument, "Remove-AppxPackage -Package '<name>' -AllUsers " or
// "Remove-AppxProvisionedPackage -Online -PackageName '<name>'": the name in single quotes,
// each "'" in it doubled, so that PowerShell evaluates nothing inside it. Output into the log.
void removeAppx(RunState& state, const std::vector<std::string>& packages);
void removeProvisionedAppx(RunState& state, const std::vector<std::string>& packages);

// The command texts handed to PowerShell.
std::string removeAppxCommand(const std::string& package);
std::string removeProvisionedAppxCommand(const std::string& package);

}  // namespace pellow
