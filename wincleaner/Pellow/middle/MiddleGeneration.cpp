#include "wincleaner/Pellow/middle/MiddleGeneration.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "wincleaner/Pellow/content/ContentRemoval.h"
#include "wincleaner/Pellow/content/RecursiveDelete.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/core/Validation.h"
#include "wincleaner/Pellow/family/FamilyCleanups.h"

namespace pellow {

namespace {

void logEntry(RunState& state, std::string_view pattern, std::initializer_list<std::string_view> values,
              Kind kind = Kind::None) {
  state.log.write(fillIn(pattern, values), kind);
}

bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The band queries keep the stored text comparisons: "DEVersion" values are texts, and the
// installers' own band split compares them as such.
std::optional<std::string_view> bandQuery(std::string_view workflow) {
  static constexpr std::string_view kJoin =
      "SELECT Payloads.PayloadID FROM Payloads %s payloaddata ON Payloads.PayloadID = payloaddata.PayloadID "
      "AND payloaddata.key = 'DEVersion' WHERE ";
  static const std::string queries[] = {
      fillIn(kJoin, {"LEFT JOIN"}) + "payloaddata.value IS NULL",
      fillIn(kJoin, {"INNER JOIN"}) + "payloaddata.value < '7.0'",
      fillIn(kJoin, {"INNER JOIN"}) + "payloaddata.value = '7.0'",
      fillIn(kJoin, {"INNER JOIN"}) + "payloaddata.value = '8.0'",
      fillIn(kJoin, {"INNER JOIN"}) + "payloaddata.value > '8.0'",
  };
  for (std::size_t band = 0; band < kBandNames.size(); ++band) {
    if (kBandNames[band] == workflow) return queries[band];
  }
  return std::nullopt;
}

// RemovePayloadfromDB; a failure is an error of the run that keeps pdb.db and the generation's
// installer files. False then.
bool removePayloadRows(RunState& state, const std::string& payload, Db& pdb) {
  try {
    RemovePayloadfromDB(state, payload, pdb);
    return true;
  } catch (const std::exception& error) {
    logEntry(state, "Exception during removal from DB, Ex: %s", {error.what()}, Kind::Error);
    noteUnsettled(state, pdb.source(), error.what());
    return false;
  }
}

// Whether Brackle's empty order for `productId` is an answer the databases bear out: a product
// without payloads, or a Media_db.db that does not exist. An empty order for a product whose
// suite payloads Media_db.db lists and pdb.db holds is an answer about something else (another
// folder's databases, or none): the error "The uninstall order of <id> from Brackle.exe is
// empty although pdb.db holds its payloads", which notes Brackle in the run's ledger.
bool emptyOrderExpected(RunState& state, const std::string& productId, Db& pdb, Db* media) {
  if (media == nullptr) {
    std::string cause;
    return databaseFileAt(sourcePath(state, FactSource::MediaDb), &cause) == machine::DatabaseUse::Missing;
  }
  std::vector<DbRow> suitePayloads;
  try {
    suitePayloads = media->allRows("SELECT PayloadID FROM SuitePayloads WHERE ProductID = ?", {productId});
  } catch (const DbError& error) {
    reportUnusableDatabase(state, *media, error.what());
    return false;
  }
  bool holdsPayloads = false;
  try {
    for (const DbRow& row : suitePayloads) {
      // A payload replaced by an upgrade is in the order under the upgrade's id.
      holdsPayloads = pdb.firstRow("SELECT 1 FROM payloads WHERE PayloadID = ? UNION ALL "
                                   "SELECT 1 FROM upgraded_payloads WHERE payloadIDOriginal = ? LIMIT 1",
                                   {row.at(0), row.at(0)})
                          .has_value();
      if (holdsPayloads) break;
    }
  } catch (const DbError& error) {
    reportUnusableDatabase(state, pdb, error.what());
    return false;
  }
  if (!holdsPayloads) return true;
  const std::string cause = "its order is empty although " + pdb.path() + " holds its payloads";
  logEntry(state, "The uninstall order of %s cannot be read from %s: %s",
           {productId, sourcePath(state, FactSource::Brackle), cause}, Kind::Error);
  noteUnsettled(state, FactSource::Brackle, cause);
  return false;
}

bool namesAllBands(std::string_view bands) {
  return std::all_of(kBandNames.begin(), kBandNames.end(),
                     [&](std::string_view band) { return bands.find(band) != std::string_view::npos; });
}

// The product's own `payloads` and `user_actions` rows, once its payloads are processed: left
// behind, they list the product again and keep the generation's installer files for ever. A
// product that a payload still requires keeps them. False when their removal failed.
bool removeProductRows(RunState& state, const std::string& productId, Db& pdb, const DependencyCounts& counts) {
  const long refC = counts.refCount(productId);
  if (refC != 0) {
    logEntry(state, "::Product: %s, RefCount: %s, Action: Skip::", {productId, std::to_string(refC)});
    return true;
  }
  logEntry(state, "::Removing product: %s from DB::", {productId});
  return removePayloadRows(state, productId, pdb);
}

}  // namespace

void ProductList::append(const ProductList& other) {
  ids.insert(ids.end(), other.ids.begin(), other.ids.end());
  names.insert(names.end(), other.names.begin(), other.names.end());
  versions.insert(versions.end(), other.versions.begin(), other.versions.end());
}

bool getProductIDsForWorkflow(RunState& state, Db& media, std::vector<std::string>& ids,
                              const std::string& workflow) {
  const std::optional<std::string_view> query = bandQuery(workflow);
  if (!query) {
    logEntry(state, "Undefined workflow name%s", {workflow}, Kind::Warning);
    return false;
  }
  try {
    for (const DbRow& row : media.allRows(*query)) ids.push_back(row.at(0));
    return true;
  } catch (const std::exception& error) {
    logEntry(state, "Exception during fetching data from MediaDB Err: %s", {error.what()}, Kind::Error);
    noteUnsettled(state, media.source(), error.what());
    return false;
  }
}

ProductList getProductList(RunState& state, Db* pdb, Db* media, const std::string& workflow) {
  ProductList list;
  // A Media_db.db that exists but cannot be used tells no product's band.
  if (pdb == nullptr || isUnsettled(state, FactSource::MediaDb)) return list;
  std::vector<std::string> candidates;
  try {
    for (const DbRow& row : pdb->allRows(
             "SELECT distinct product_id FROM user_actions WHERE product_id NOT IN "
             "(SELECT distinct PayloadID FROM dependencies where type in (6,7))")) {
      candidates.push_back(row.at(0));
    }
  } catch (const std::exception& error) {
    logEntry(state, "Exception during fetching data from PDB Err: %s", {error.what()}, Kind::Error);
    noteUnsettled(state, pdb->source(), error.what());
    return list;
  }
  if (media != nullptr) {
    std::vector<std::string> bandIDs;
    if (getProductIDsForWorkflow(state, *media, bandIDs, workflow)) {
      const std::unordered_set<std::string> band(bandIDs.begin(), bandIDs.end());
      std::erase_if(candidates, [&](const std::string& id) { return !band.contains(id); });
    } else if (isUnsettled(state, media->source())) {
      return list;
    }
  }
  for (const std::string& id : candidates) {
    std::string name = id;
    std::string version = "0.0";
    std::optional<DbRow> row;
    // A name that cannot be read leaves the product listed under its id; the database whose
    // read failed is not relied on.
    try {
      if (media != nullptr) {
        row = media->firstRow("SELECT payload_name, payload_version FROM Payloads WHERE PayloadID = ?", {id});
      }
    } catch (const std::exception& error) {
      reportUnusableDatabase(state, *media, error.what());
      row.reset();
    }
    if (!row || isBlank(row->at(0))) {
      try {
        row = pdb->firstRow("select productName, version from payloads where PayloadID=?", {id});
      } catch (const std::exception& error) {
        reportUnusableDatabase(state, *pdb, error.what());
        row.reset();
      }
    }
    if (row && !isBlank(row->at(0))) {
      name = row->at(0);
      version = row->at(1);
    }
    list.ids.push_back(id);
    list.names.push_back(std::move(name));
    list.versions.push_back(std::move(version));
  }
  return list;
}

DependencyCounts::DependencyCounts(Db& pdb) {
  // The type is classified by SQLite, as the count's own comparisons would see it.
  for (const DbRow& row : pdb.allRows(
           "SELECT PayloadID, PayloadIDb, CASE WHEN type = 1 THEN 1 ELSE 3 END FROM dependencies "
           "WHERE type IN (1,3,4,5)")) {
    add(row.at(0), row.at(1), row.at(2) == "1" ? Link::Upgrades : Link::Requires);
  }
}

void DependencyCounts::add(const std::string& payload, std::string other, Link link) {
  if (link == Link::Requires) {
    ++required_[other];
  } else {
    upgradedBy_[other].push_back(payload);
  }
  declared_[payload].push_back(Row{std::move(other), link});
}

long DependencyCounts::requiredCount(const std::string& payload) const {
  const auto found = required_.find(payload);
  return found == required_.end() ? 0 : found->second;
}

long DependencyCounts::refCount(const std::string& payload) const {
  long count = requiredCount(payload);
  if (const auto upgraders = upgradedBy_.find(payload); upgraders != upgradedBy_.end()) {
    for (const std::string& upgrader : upgraders->second) count += requiredCount(upgrader);
  }
  if (const auto declared = declared_.find(payload); declared != declared_.end()) {
    for (const Row& row : declared->second) {
      if (row.link == Link::Upgrades) count += requiredCount(row.other);
    }
  }
  return count;
}

void DependencyCounts::reread(Db& pdb, const std::string& payload) {
  const std::vector<DbRow> rows = pdb.allRows(
      "SELECT PayloadIDb, CASE WHEN type = 1 THEN 1 ELSE 3 END FROM dependencies "
      "WHERE PayloadID = ? AND type IN (1,3,4,5)",
      {payload});
  if (const auto declared = declared_.find(payload); declared != declared_.end()) {
    for (const Row& row : declared->second) {
      if (row.link == Link::Requires) {
        --required_[row.other];
      } else {
        std::vector<std::string>& upgraders = upgradedBy_[row.other];
        if (const auto at = std::find(upgraders.begin(), upgraders.end(), payload); at != upgraders.end()) {
          upgraders.erase(at);
        }
      }
    }
    declared_.erase(declared);
  }
  for (const DbRow& row : rows) add(payload, row.at(0), row.at(1) == "1" ? Link::Upgrades : Link::Requires);
}

long getRefCount(RunState& /*state*/, const std::string& payload, Db& pdb) {
  return DependencyCounts(pdb).refCount(payload);
}

bool isPayloadInstalled(RunState& state, const std::string& payload, Db& pdb) {
  const bool installed =
      pdb.firstRow("SELECT 1 FROM payloads WHERE PayloadID = ? AND installState = 2", {payload}).has_value();
  logEntry(state, installed ? "PayloadID : %s is installed." : "PayloadID : %s is not installed.", {payload});
  return installed;
}

void RemovePayloadfromDB(RunState& state, const std::string& payload, Db& pdb) {
  try {
    pdb.execute("delete from payloads where payloadID=?", {payload});
    pdb.execute("delete from upgraded_payloads where payloadIDUpgraded=?", {payload});
    pdb.execute("delete from user_actions where product_id=?", {payload});
    pdb.commit();
  } catch (...) {
    pdb.rollback();
    throw;
  }
  // Written once the rows are gone for good, so that the log never reports a removal that a
  // failed commit undid.
  logEntry(state, "Finish : PayloadID deleted from PDB : %s", {payload});
}

bool removeUpdateInventory(RunState& state, const std::string& payload, Db* media) {
  logEntry(state, "Removing update inventory for payload : %s", {payload});
  std::optional<DbRow> row;
  if (media != nullptr) {
    row = media->firstRow("SELECT value FROM PayloadData WHERE PayloadID =? AND domain = 0 AND key = 'ChannelID'",
                          {payload});
  }
  if (!row) {
    logEntry(state, "ChannelID not found for payload %s: ", {payload});
    return true;
  }
  const std::string& channel = row->at(0);
  if (!isSingleComponent(channel)) {
    logEntry(state, "ChannelID '%s' of payload %s is not a single folder name; its update inventory is kept",
             {channel, payload}, Kind::Warning);
    return false;
  }
  return RecursiveDeleteFolder(state, state.folders.korvoCommon + "\\YAVUpdaterInventory\\1.0\\" + channel);
}

bool allLS5ProductsRemoved(RunState& state, Db* pdb) {
  if (pdb == nullptr || state.ledger.firstUnsettled(kMiddleGenerationSources)) return false;
  try {
    const std::optional<DbRow> row = pdb->firstRow("SELECT COUNT(*) FROM Payloads");
    return row && row->at(0) == "0";
  } catch (const std::exception& error) {
    reportUnusableDatabase(state, *pdb, error.what());
    return false;
  }
}

bool RemoveLS5SessionFromDB(RunState& state, const std::string& productId, Db* pdb, Db* media) {
  logEntry(state, ":: START - Uninstall sequence. Product: %s ::", {productId});
  // The id becomes Brackle's argument, and the payload codes become key names and folder
  // names: only the installers' own form is let through.
  if (!isBracedGuid(productId)) {
    logEntry(state, "Product ID '%s' is not a product code; nothing of it is removed", {productId}, Kind::Warning);
    return false;
  }
  // Missing, or found unusable (an error already): either way there are no rows to act on.
  if (pdb == nullptr) {
    logEntry(state, "pdb.db is not open; nothing of product %s is removed", {productId}, Kind::Warning);
    return false;
  }
  // The payloads' inventories and the order's suite come from Media_db.db: without what it
  // tells, nothing of the product goes.
  if (isUnsettled(state, FactSource::MediaDb)) {
    logEntry(state, "Product %s was not removed completely: %s is not used again in this run",
             {productId, sourcePath(state, FactSource::MediaDb)}, Kind::Error);
    return false;
  }
  const std::optional<std::vector<std::pair<std::string, std::string>>> order = GetUninstallOrder(state, productId);
  if (!order || (order->empty() && !emptyOrderExpected(state, productId, *pdb, media))) {
    logNotRemovedCompletely(state, productId);
    return false;
  }
  std::optional<DependencyCounts> counts;
  if (!order->empty()) {
    try {
      counts.emplace(*pdb);
    } catch (const std::exception& error) {
      // A count that could not be read is no zero: nothing of the product goes.
      reportUnusableDatabase(state, *pdb, error.what());
      return false;
    }
  }
  bool removed = true;
  for (const auto& [payload, parent] : *order) {
    // A pdb.db the run could not write is not written again: each attempt on a held file
    // costs its busy time-out, and what stays is the same.
    if (isUnsettled(state, pdb->source())) {
      logEntry(state, "The pairs left of product %s are not processed: %s is not used again in this run",
               {productId, pdb->path()});
      removed = false;
      break;
    }
    // A line whose halves are not payload codes is an answer about nothing installed: refused,
    // and the rest of the order still read.
    if (!isBracedGuid(payload) || !isBracedGuid(parent)) {
      const std::string cause = "not a payload code: '" + payload + "," + parent + "'";
      logEntry(state, "Exception occured: Ex: %s", {cause}, Kind::Error);
      noteUnsettled(state, FactSource::Brackle, cause);
      removed = false;
      continue;
    }
    try {
      const long refC = counts->refCount(parent);
      const bool installed = isPayloadInstalled(state, payload, *pdb);
      const bool remove = refC == 0 && installed;
      logEntry(state,
               remove ? "::Payload: %s, Installed: %s, RefCount (of %s): %s, Action: Remove::"
                      : "::Payload: %s, Installed: %s, RefCount (of %s): %s, Action: Skip::",
               {payload, installed ? "True" : "False", parent, std::to_string(refC)});
      // What goes of the payload goes while pdb.db is held: nothing of it is removed while
      // another process uses the database, and its rows go in the same group.
      if (refC == 0) pdb->beginExclusive();
      if (remove) {
        if (!removeUpdateInventory(state, payload, media)) removed = false;
        if (!removeProductContent(state, payload, pdb)) removed = false;
      }
      if (refC == 0) {
        logEntry(state, "::Removing payload: %s from DB::", {payload});
        if (!removePayloadRows(state, payload, *pdb)) {
          // The rows stay as they were, and so do the counts; pdb.db is not asked again.
          removed = false;
        } else {
          // Its Uninstall key is how it is uninstalled while recorded: it goes once the rows have.
          if (remove && !removePayloadUninstallKey(state, payload)) removed = false;
          // The removal changes the rows the payload declares; later pairs count without them.
          counts->reread(*pdb, payload);
        }
      }
      state.log.write("  ");
    } catch (const std::exception& error) {
      // What the pair would have removed stays, and the product with it.
      pdb->rollback();
      logEntry(state, "Exception occured: Ex: %s", {error.what()}, Kind::Error);
      noteUnsettled(state, pdb->source(), error.what());
      removed = false;
    }
  }
  const bool ownPair =
      std::any_of(order->begin(), order->end(), [&](const auto& pair) { return pair.first == productId; });
  // The product's own rows go only with everything of it: when something stayed, it stays listed.
  if (removed && !order->empty() && !ownPair && !removeProductRows(state, productId, *pdb, *counts)) removed = false;
  if (!removed) {
    logNotRemovedCompletely(state, productId);
    return false;
  }
  logEntry(state, ":: FINISH - Uninstall sequence. Payload: %s ::", {productId});
  return true;
}

void silentRemoveAllLS5(RunState& state, const std::string& bands) {
  state.gLSInstallerType = "LS5";
  ProductList products;
  for (std::string_view band : kBandNames) {
    if (bands.find(band) != std::string::npos) {
      products.append(getProductList(state, state.pdb.get(), state.media.get(), std::string(band)));
    }
  }
  state.log.write("Listing product on the machine:");
  for (std::size_t index = 0; index < products.size(); ++index) {
    logEntry(state, "%s. %s\t %s", {std::to_string(index), products.ids[index], products.names[index]});
  }
  logEntry(state, "*-*-*-*-*-*-* Start removing product : %s *-*-*-*-*-*-*", {bands});
  for (const std::string& id : products.ids) {
    // Each product's verdict is in the log.
    (void)RemoveLS5SessionFromDB(state, id, state.pdb.get(), state.media.get());
  }
  if (allLS5ProductsRemoved(state, state.pdb.get()) || namesAllBands(bands)) {
    if (state.pdb) {
      state.pdb->commit();
      state.pdb->close();
      state.pdb.reset();
    }
    if (state.media) {
      state.media->close();
      state.media.reset();
    }
    // The last step of the road for this generation; what it kept is in the log.
    (void)removeLS5InstallerFiles(state);
  }
  logEntry(state, "*-*-*-*-*-*-* Finished removing product : %s *-*-*-*-*-*-*", {bands});
}

}  // namespace pellow
