// Products of the newest installer generation. They are recorded in ztnuv.db, which the
// cleaner never opens itself: it loads Ashcombe.dll and works through its session interface.
// One session is opened per road that needs it (openNuvDb) and closed by the same road.
//
// The session handle and every text Ashcombe hands out belong to Ashcombe until the session
// is closed; what this unit keeps beyond one call it copies. The run's session, library and
// top-level product list live in state.newest; they never outlive the run.
// Not thread-safe: the program has one thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "wincleaner/Pellow/core/Libraries.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/newest/AshcombeApi.h"

namespace pellow {

// A product as the menus and removals show it. `name` is the display name (the product's name
// with " (32 Bit)" for a 32-bit product whose name lacks it), `displayText` the display name
// directly followed by the version in parentheses: "Tool (32 Bit)(19.0.0)".
struct ZtProduct {
  std::string code;
  std::string name;
  std::string version;
  std::string displayText;

  bool operator==(const ZtProduct&) const = default;
};

// The top-level products of the session, copied: looked up by product and by code.
class ZtTopLevelList {
 public:
  using ProductKey = std::tuple<std::string, std::string, int>;  // code, version, family

  void insert(const ProductKey& product);
  void erase(const ProductKey& product);
  bool contains(const ProductKey& product) const { return products_.contains(product); }
  bool containsCode(const std::string& code) const { return codes_.contains(code); }

 private:
  std::set<ProductKey> products_;
  std::map<std::string, int> codes_;  // number of products with each code
};

// The run's newest-generation state.
struct NewestGeneration {
  std::unique_ptr<LoadedLibrary> library;
  AshcombeApi api;
  // The open session's handle, or null.
  const char* session = nullptr;
  // The top-level products as last read from the session, read once and then kept in step with
  // this run's own deletions. `stale` is set by a deletion, which may have left other products
  // top-level; a later miss reads the list again.
  std::optional<ZtTopLevelList> topLevel;
  bool stale = false;
};

// Opens the run's session when ztnuv.db exists in the installer-database folder: loads
// Ashcombe.dll from the program's folder (once per run) and creates a read-write session,
// logging each step. Also lets the folder tokens ask this session for [INSTALLDIR]. Returns the
// handle, or null (no database, no library, no session). Only a ztnuv.db that does not exist
// is no database. Anything else at its path, a file SQLite cannot read or that lacks a table of
// the installers' layout (an empty file too, into which nothing is ever written), or a session
// Ashcombe cannot create on it, is the error "The database <path> cannot be read: <cause>"
// (once per run) and notes ztnuv.db in the run's ledger. An Ashcombe.dll that cannot be
// loaded, lacks one of its six functions, or would read ztnuv.db in another folder than the
// run's is an error that notes Ashcombe. Once either is noted, no session is opened again, and
// nothing of the generation is listed or removed.
const char* openNuvDb(RunState& state);

// Closes the session openNuvDb created. Without Ashcombe loaded logs the error
// "ZT DLL Handle invalid".
void closeNuvDb(RunState& state);

// The products of the band "SV15" (any other band gives none), with their display names, in
// the session's order. A product without a name (or whose family cannot be asked for) is left
// out. One whose name read fails otherwise is left out too, as an error that notes ztnuv.db:
// its generation is not known to be empty. A list that cannot be read (Ashcombe answers other
// than 0 or 10) is an error of the run, as for openNuvDb, and gives none.
[[nodiscard]] std::vector<ZtProduct> getProductListZT(RunState& state, const std::string& band);

// True when a top-level product of the session has `code`, whatever its version and family.
// False without a session or Ashcombe, and on failure (logged as an error; a list that cannot
// be read is reported as for openNuvDb).
[[nodiscard]] bool isZTProductInstalled(RunState& state, const std::string& code);

// True unless the session lists at least one top-level product (Ashcombe's 10 for an empty
// database and 20 for no open session count as none). False without Ashcombe (so also when
// ztnuv.db does not exist), once ztnuv.db is unsettled in the run, and when the list cannot be
// read (reported as for openNuvDb).
[[nodiscard]] bool allZTProductsRemoved(RunState& state);

// Whether no product of the newest generation is left, for a step that removes what its
// products use: true when ztnuv.db does not exist, or when the session (the road's own, else
// one opened and closed for the question) lists none. False once ztnuv.db or Ashcombe is noted
// in the run's ledger, and when the question cannot be answered (reported as for openNuvDb).
[[nodiscard]] bool newestGenerationEmpty(RunState& state);

// Removes one product, named by its code and display text: its process or synchronisation
// hooks for the three special codes, its listed content, its record, then its Uninstall keys
// (how it is uninstalled while it is recorded, so they go only once the record has). A display
// text without a well-formed "(version)" at its end is skipped with a warning. A fact of the
// product that could not be read keeps its record, and nothing of it is removed after that.
// True when the record is gone (or there was no ztnuv.db) and nothing of the product stayed,
// with the ":: Finish" line; false otherwise, with the error "Product <code> was not removed
// completely: what failed stays" instead. Once ztnuv.db or Ashcombe is noted in the run's
// ledger, nothing of a product is removed.
[[nodiscard]] bool RemoveZTSessionFromDB(RunState& state, const std::string& code, const std::string& displayText);

// What RemoveZTProductContent leaves to its caller.
struct ZtContentRemoval {
  // False when a fact of the product could not be read (its name, its base version: an error
  // that notes ztnuv.db), or when its content cannot be named: the record must stay with it.
  bool recordMayGo = true;
  // False when something of the listed content stayed.
  bool contentGone = true;
  // The product's Uninstall keys, for after its record (none without an entry in the list).
  std::vector<std::string> uninstallKeys;
};

// Removes the content the product's entry of the product removal list names (by version, else
// by base version), and hands its Uninstall keys back for after the record. Nothing is removed
// without an entry, nor when the code or the version would not make a single key-name
// component.
[[nodiscard]] ZtContentRemoval RemoveZTProductContent(RunState& state, const std::string& code, int family,
                                                      const std::string& version);

// Deletes the product's record through nuvDbDeleteTopLevelProduct and logs "Finish : ZT
// Product deleted : <code>"; true then. A failure (a non-zero result, a missing function) is
// the error "The record of ZT product <code> could not be removed from <ztnuv.db>: <cause>",
// notes ztnuv.db in the run's ledger, and gives false without the "Finish" line.
[[nodiscard]] bool RemoveZTProductfromDB(RunState& state, const std::string& code, int family, const std::string& version);

// Removes every product of getProductListZT when `bandText` names "SV15", then closes the
// session when all products are gone or `bandText` names "SV15".
void silentRemoveAllZT(RunState& state, const std::string& bandText);

// The text between the last "(" and the last ")" of a display text; nullopt when there is no
// such pair, the ")" comes first, or nothing lies between them.
std::optional<std::string> versionFromDisplayText(std::string_view displayText);

// The display name of a product named `name` of processor `family`.
std::string ztDisplayName(const std::string& name, int family);

// The install folder of a product as the session gives it, for [INSTALLDIR]: "" when the
// product is not among the top-level products or no text is given. Throws std::exception
// without a session or when Ashcombe lacks a function.
std::string newestInstallDir(RunState& state, const std::string& code, const std::string& version, int family);

}  // namespace pellow
