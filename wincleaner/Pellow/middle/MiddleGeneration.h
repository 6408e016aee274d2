// Products of the middle installer generations: recorded in pdb.db (payloads, dependencies,
// upgrades, the products the user installed) and described in Media_db.db (names, versions,
// per-payload data). Products are sorted into five bands by their "DEVersion" value, listed
// for the menus and the cleanup list, and removed payload by payload in the order Brackle.exe
// gives, keeping every payload that another product still needs.
//
// Every removal step logs and goes on. Each payload's rows are removed in a transaction of
// their own: a payload whose removal fails keeps all of its rows.
//
// Not thread-safe: the program has one thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wincleaner/Pellow/core/Databases.h"

namespace pellow {

struct RunState;

// The bands (workflow names), in the order the silent roads take them.
enum class Band { LS5, LS6, SV, SV14, SV15 };
inline constexpr std::array<std::string_view, 5> kBandNames = {"LS5", "LS6", "SV", "SV14", "SV15"};
// A band text naming all five bands: silentRemoveAllLS5 with it always removes the installer
// files of the generation.
inline constexpr char kAllMiddleBands[] = "LS5-LS6-SV-SV14-SV15";

// Parallel lists, one entry per product: id, display name, version.
struct ProductList {
  std::vector<std::string> ids;
  std::vector<std::string> names;
  std::vector<std::string> versions;

  std::size_t size() const { return ids.size(); }
  void append(const ProductList& other);
};

// Appends to `ids` the PayloadIDs of Media_db.db's `Payloads` that belong to `workflow` by
// their "DEVersion" value: none for "LS5", then text comparisons with "7.0" and "8.0" ("7"
// and "10.0" both compare below "7.0" and are "LS6"). Another name logs the warning
// "Undefined workflow name<name>" and returns false; a failing query logs the error
// "Exception during fetching data from MediaDB Err: <text>", notes Media_db.db unsettled and
// returns false.
[[nodiscard]] bool getProductIDsForWorkflow(RunState& state, Db& media, std::vector<std::string>& ids,
                              const std::string& workflow);

// The products the user installed (user_actions of pdb.db, without payloads that have a
// dependency of type 6 or 7) that belong to `workflow`. Without pdb.db the list is empty;
// without Media_db.db every product is in every band. A Media_db.db that exists but could not
// be used, or whose band query fails, tells no product's band: the list is empty. A failing
// query is an error of the run (the database is noted unsettled). A
// product's name and version come from Media_db.db, else from pdb.db, else they are its id
// and "0.0".
[[nodiscard]] ProductList getProductList(RunState& state, Db* pdb, Db* media, const std::string& workflow);

// The reference count of `payload` from the dependency rows of pdb.db: the Required, Critical
// and Recommended rows (types 3, 4, 5) that point at it, at each payload that upgrades it and
// at each payload it upgrades (type 1 rows). Throws DbError when the rows cannot be read.
[[nodiscard]] long getRefCount(RunState& state, const std::string& payload, Db& pdb);

// The reference counts of getRefCount for a whole removal: the dependency rows are read once
// and a payload's own rows are read again after its removal changed them, so that each count
// is what getRefCount would give at that moment.
class DependencyCounts {
 public:
  // Reads the rows of types 1, 3, 4 and 5. Throws DbError.
  explicit DependencyCounts(Db& pdb);
  [[nodiscard]] long refCount(const std::string& payload) const;
  // Reads again the rows that `payload` declares. Throws DbError.
  void reread(Db& pdb, const std::string& payload);

 private:
  enum class Link { Upgrades, Requires };
  struct Row {
    std::string other;
    Link link;
  };
  void add(const std::string& payload, std::string other, Link link);
  [[nodiscard]] long requiredCount(const std::string& payload) const;

  std::unordered_map<std::string, std::vector<Row>> declared_;
  std::unordered_map<std::string, long> required_;
  std::unordered_map<std::string, std::vector<std::string>> upgradedBy_;
};

// True when the payload's `payloads` row has installState 2. Logs "PayloadID : <id> is
// installed." or "PayloadID : <id> is not installed."; no row counts as not installed. Throws
// DbError when the row cannot be read: that tells nothing.
[[nodiscard]] bool isPayloadInstalled(RunState& state, const std::string& payload, Db& pdb);

// Deletes the payload's rows from `payloads` (and through the schema's trigger its
// dependencies and data), `upgraded_payloads` (where it is the upgrade) and `user_actions`,
// and commits; then logs "Finish : PayloadID deleted from PDB : <id>". On failure rolls all
// three back and throws.
void RemovePayloadfromDB(RunState& state, const std::string& payload, Db& pdb);

// Deletes the folder [KorvoCommon]\YAVUpdaterInventory\1.0\<ChannelID> of the payload. A
// ChannelID that is not one folder name is refused with a warning: it would name the folder
// of every installer's inventories or one outside it. True when the inventory is gone (or the
// payload has none); false when it stays. Throws DbError when the value cannot be read.
[[nodiscard]] bool removeUpdateInventory(RunState& state, const std::string& payload, Db* media);

// True when pdb.db holds no payload; false without pdb.db, while pdb.db, Media_db.db or
// Brackle.exe is noted in the run's ledger, or when the count fails.
[[nodiscard]] bool allLS5ProductsRemoved(RunState& state, Db* pdb);

// Removes one product in Brackle's order. Nothing of a product whose id is not a braced GUID
// is removed; nor a pair whose codes are not. Once the pairs are processed, the product's own
// rows go too (RemovePayloadfromDB) when no pair names it as a payload and its reference count
// is 0; a Brackle that gives no pairs leaves them. Nothing of the product is removed without
// its whole order (GetUninstallOrder) or its reference counts, nor on an empty order for a
// product whose suite payloads Media_db.db lists and pdb.db holds (an error that notes Brackle
// in the run's ledger). A payload's Uninstall key goes only once its rows are gone. A pair that
// fails (its rows could not be read or removed) is an error of the run that notes pdb.db in
// the ledger; the next pair follows while pdb.db is settled, none after. True when the product
// was removed as far as its order and counts allow; false, with the error "Product <id> was
// not removed completely: what failed stays" instead of the FINISH line, when anything of it
// failed or stayed.
[[nodiscard]] bool RemoveLS5SessionFromDB(RunState& state, const std::string& productId, Db* pdb, Db* media);

// Removes every product of the bands whose names occur in `bands` (state.pdb, state.media).
// When pdb.db has no payload left, or `bands` names all five bands, commits and closes both
// databases (state.pdb and state.media become null, so later lists are empty) and removes the
// generation's installer files.
void silentRemoveAllLS5(RunState& state, const std::string& bands);

}  // namespace pellow
