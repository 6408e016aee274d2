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
// is no database: anything else at its path, or a session Ashcombe cannot create on it, is the
// error "The database <path> cannot be read: <cause>" (once per run) and notes ztnuv.db
// unsettled; without a session nothing of the generation is listed or removed.
const char* openNuvDb(RunState& state);

// Closes the session openNuvDb created. Without Ashcombe loaded logs the error
// "ZT DLL Handle invalid".
void closeNuvDb(RunState& state);

// The products of the band "SV15" (any other band gives none), with their display names, in
// the session's order. A product whose name cannot be read is left out. A list that cannot be
// read (Ashcombe answers other than 0 or 10) is an error of the run, as for openNuvDb, and
// gives none.
std::vector<ZtProduct> getProductListZT(RunState& state, const std::string& band);

// True when a top-level product of the session has `code`, whatever its version and family.
// False without a session or Ashcombe, and on failure (logged as an error; a list that cannot
// be read is reported as for openNuvDb).
bool isZTProductInstalled(RunState& state, const std::string& code);

// True unless the session lists at least one top-level product (Ashcombe's 10 for an empty
// database and 20 for no open session count as none). False without Ashcombe (so also when
// ztnuv.db does not exist), once ztnuv.db is unsettled in the run, and when the list cannot be
// read (reported as for openNuvDb).
bool allZTProductsRemoved(RunState& state);

// Removes one product, named by its code and display text: its process or synchronisation
// hooks for the three special codes, its listed content with its Uninstall keys, then its
// record. A display text without a well-formed "(version)" at its end is skipped with a
// warning. True when the record is gone (or there was no ztnuv.db); false, without the
// ":: Finish" line, otherwise.
bool RemoveZTSessionFromDB(RunState& state, const std::string& code, const std::string& displayText);

// Removes the product's Uninstall keys and the content its entry of the product removal list
// names (by version, else by base version). Nothing is removed without an entry, nor when the
// code or the version would not make a single key-name component.
void RemoveZTProductContent(RunState& state, const std::string& code, int family, const std::string& version);

// Deletes the product's record through nuvDbDeleteTopLevelProduct and logs "Finish : ZT
// Product deleted : <code>"; true then. A failure (a non-zero result, a missing function) is
// the error "The record of ZT product <code> could not be removed from <ztnuv.db>: <cause>",
// notes ztnuv.db unsettled, and gives false without the "Finish" line.
bool RemoveZTProductfromDB(RunState& state, const std::string& code, int family, const std::string& version);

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
