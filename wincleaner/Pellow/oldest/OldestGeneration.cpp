#include "wincleaner/Pellow/oldest/OldestGeneration.h"

#include <exception>
#include <set>
#include <utility>

#include "installdb/vorni/VorniSchemas.h"
#include "platform/win/Environment.h"
#include "platform/win/Text.h"
#include "wincleaner/Pellow/content/ContentRemoval.h"
#include "wincleaner/Pellow/content/RecursiveDelete.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/Prompts.h"
#include "wincleaner/Pellow/core/Registry.h"
#include "wincleaner/Pellow/core/Validation.h"

namespace pellow {
namespace {

std::vector<std::string> firstColumn(const std::vector<DbRow>& rows) {
  std::vector<std::string> values;
  values.reserve(rows.size());
  for (const DbRow& row : rows) values.push_back(row.empty() ? std::string() : row[0]);
  return values;
}

std::set<std::string> idSet(const std::vector<DbRow>& rows) {
  std::set<std::string> ids;
  for (std::string& id : firstColumn(rows)) ids.insert(std::move(id));
  return ids;
}

// A session id becomes a folder below "...\Korvo\Installers". Besides one plain component, the
// target's path rules strip trailing dots (so "..." names the parent) and read ":" as a stream
// or drive, and the wildcards are no file name at all.
bool isSessionFolderName(std::string_view id) {
  if (!isSingleComponent(id) || id.back() == '.') return false;
  return id.find_first_of(":*?\"<>|") == std::string_view::npos;
}

// A code that is not a braced GUID would become a key name under the Uninstall key and a
// Morrel argument: it is logged and left out.
bool isCleanableProductCode(RunState& state, const std::string& code) {
  if (isBracedGuid(code)) return true;
  state.log.write(
      fillIn("Product code %s is not a braced GUID: its Uninstall key and registration are left alone", {code}),
      Kind::Warning);
  return false;
}

// What step 3 decides for each payload of the session, in the session's row order.
struct SessionPayload {
  std::string id;
  bool upgraded = false;  // the upgraded payload of an upgrade pair: a newer product relies on it
  bool shared = false;    // held by another session too
  // Its product codes, cleaned only once its rows are gone: its Uninstall key and registration
  // are how it is uninstalled while it is still recorded.
  std::vector<std::string> codes;
  bool removed = false;
  bool heldBack() const { return upgraded || shared; }
};

// The session's payloads and which of them stay. Every payload is checked, with or without a
// product code: a payload without one is as much another product's as one with it. Only
// payloads that go carry their codes. Two set queries for the session instead of two
// look-ups per payload: neither `payloadIDUpgraded` nor `payloadID` alone is indexed.
std::vector<SessionPayload> decidePayloads(RunState& state, Db& vorn, const std::string& sessionID) {
  std::vector<SessionPayload> payloads;
  for (std::string& id : firstColumn(
           vorn.allRows("select payloadID from zelp_collection_payload where collectionID=?", {sessionID}))) {
    SessionPayload& payload = payloads.emplace_back();
    payload.id = std::move(id);
  }
  // Each subquery is read once into a list that the session's own rows are looked up in.
  const std::set<std::string> upgraded =
      idSet(vorn.allRows("SELECT payloadID FROM zelp_collection_payload WHERE collectionID=? "
                         "AND payloadID IN (SELECT payloadIDUpgraded FROM upgraded_payloads)",
                         {sessionID}));
  const std::set<std::string> shared =
      idSet(vorn.allRows("SELECT payloadID FROM zelp_collection_payload WHERE collectionID=? "
                         "AND payloadID IN (SELECT payloadID FROM zelp_collection_payload WHERE collectionID!=?)",
                         {sessionID, sessionID}));
  for (SessionPayload& payload : payloads) {
    payload.upgraded = upgraded.count(payload.id) != 0;
    payload.shared = shared.count(payload.id) != 0;
    if (payload.upgraded) {
      state.log.write(fillIn("Payload with KorvoCode %s has been upgraded from an old payload and so msi config-data "
                             "cleanup will not be done for this payload and it will be left on the machine",
                             {payload.id}));
    }
    if (payload.shared) {
      state.log.write(fillIn("Payload with KorvoCode %s has been reference counted from an earlier installation "
                             "session and so msi config-data cleanup will not be done for this payload and it will "
                             "be left on the machine",
                             {payload.id}));
    }
    if (payload.heldBack()) continue;
    for (const std::string& code : firstColumn(vorn.allRows(
             "select value from payload_data where payloadID=? and key='ProductCode'", {payload.id}))) {
      if (isCleanableProductCode(state, code)) {
        payload.codes.push_back(code);
        state.log.write(fillIn("Product added for msi config-data cleanup: %s with KorvoCode : %s", {code, payload.id}));
      }
    }
  }
  return payloads;
}

std::string payloadProductName(Db& vorn, const std::string& payloadID) {
  try {
    const std::optional<DbRow> row = vorn.firstRow("select productName from zelp_payload where payloadID=?", {payloadID});
    return row && !row->empty() ? (*row)[0] : std::string();
  } catch (const DbError&) {
    return {};
  }
}

// Step 8: the payloads in order; held-back ones keep their rows (their rows in other sessions
// are never touched, so each keeps the install state it had), the others lose their listed
// content and their rows, and are marked removed. The first failure of a record ends the loop;
// false then, and false too when listed content of a payload stayed.
bool removeSessionPayloads(RunState& state, Db& vorn, std::vector<SessionPayload>& payloads) {
  bool contentGone = true;
  for (SessionPayload& payload : payloads) {
    try {
      if (payload.upgraded) {
        state.log.write(fillIn("Payload%shas been upgraded so lets not remove this from zelp_payload", {payload.id}));
        continue;
      }
      if (payload.shared) {
        state.log.write(
            fillIn("Payload %shas been reference counted and so we would not remove it from zelp_payload", {payload.id}));
        continue;
      }
      // One group: held exclusively first, so that nothing of the payload goes while another
      // process uses vorn.db, and rolled back whole, so that a refused delete leaves the payload
      // marked installed as it is. The schema's delete trigger refuses a payload still marked
      // installed in any session.
      vorn.beginExclusive();
      vorn.execute("update zelp_collection_payload set installState = '0' where payloadID=?", {payload.id});
      if (!removeProductContent(state, payload.id, &vorn)) contentGone = false;
      state.log.write(fillIn(
          "Deleting the paylaod: %s from the table zelp_payload and other associated tables for payloads", {payload.id}));
      vorn.execute("delete  from zelp_payload where payloadID=?", {payload.id});
      vorn.commit();
      payload.removed = true;
    } catch (const std::exception& failure) {
      vorn.rollback();
      state.log.write(fillIn("\nAn error occured trying to remove payload from database: %s",
                             {payloadProductName(vorn, payload.id)}),
                      Kind::Error);
      noteUnsettled(state, vorn.source(), failure.what());
      return false;
    }
  }
  return contentGone;
}

// Step 14: every payload anywhere in the database that no session holds and no upgrade pair
// names, found with one query. Each loses its listed content and its rows in one transaction.
// False when the rows or listed content of one of them stayed.
bool removeOrphanPayloads(RunState& state, Db& vorn, bool consoleToo) {
  bool complete = true;
  const std::vector<std::string> orphans = firstColumn(vorn.allRows(
      "WITH held(payloadID) AS MATERIALIZED (SELECT payloadID FROM zelp_collection_payload "
      "UNION SELECT payloadIDOriginal FROM upgraded_payloads UNION SELECT payloadIDUpgraded FROM upgraded_payloads) "
      "SELECT candidate.payloadID FROM (SELECT payloadID FROM zelp_payload UNION SELECT payloadID FROM payload_data "
      "UNION SELECT payloadID FROM zelp_payload_constraint) AS candidate "
      "WHERE NOT EXISTS (SELECT 1 FROM held WHERE held.payloadID = candidate.payloadID)"));
  for (const std::string& payloadID : orphans) {
    message(state, "..", consoleToo);
    try {
      vorn.beginExclusive();
      if (!removeProductContent(state, payloadID, &vorn)) complete = false;
      vorn.execute("DELETE from zelp_payload_constraint where payloadID=?", {payloadID});
      vorn.execute("DELETE from zelp_payload where payloadID=?", {payloadID});
      vorn.execute("DELETE from payload_data where payloadID=?", {payloadID});
      vorn.commit();
    } catch (const std::exception& failure) {
      vorn.rollback();
      state.log.write(fillIn("Ex: %s", {failure.what()}), Kind::Error);
      noteUnsettled(state, vorn.source(), failure.what());
      complete = false;
    }
  }
  return complete;
}

// True when the session folder is gone (or was never there: an id that is no folder name has
// none).
bool removeSessionFolder(RunState& state, const std::string& sessionID) {
  if (!isSessionFolderName(sessionID)) {
    state.log.write(fillIn("Session id \"%s\" is not a single folder name: no session folder is removed", {sessionID}),
                    Kind::Error);
    return true;
  }
  const std::optional<std::wstring> common = winplat::environmentValue(L"CommonProgramFiles");
  if (!common || common->empty()) {
    state.log.write("CommonProgramFiles is not set: no session folder is removed", Kind::Warning);
    return false;
  }
  return RecursiveDeleteFolder(state, winplat::wideToUtf8(*common) + "\\Korvo\\Installers\\" + sessionID);
}

// Steps 17 and 18 for the codes of what went: the Uninstall key of each code, then its
// registration through Morrel. True when every key is gone.
bool cleanProductCodes(RunState& state, const std::set<std::string>& codes, bool consoleToo) {
  bool keysGone = true;
  for (const std::string& code : codes) {
    // Shown where the removal's other texts are: a silent road prints one result line only.
    if (consoleToo) UserMessage(state, code);
    state.log.write(fillIn("Deleting the registry key :%s", {code}));
    try {
      if (!WhackProductCodeKey(state, code)) keysGone = false;
    } catch (const std::exception&) {
      state.log.write(fillIn("Removing RegKey: %s returned an exception", {code}), Kind::Error);
      keysGone = false;
    }
  }
  message(state, "\n", consoleToo);
  for (const std::string& code : codes) {
    message(state, "..", consoleToo);
    try {
      MsiZap(state, code);
    } catch (const std::exception& failure) {
      state.log.write(fillIn("Ex: %s", {failure.what()}), Kind::Warning);
    }
  }
  message(state, "\n", consoleToo);
  return keysGone;
}

// Whether vorn.db holds no session, asked of the run's open connection, else of the file (a
// vorn.db that does not exist holds none). False, with the error that says why, when it holds
// one or cannot tell.
bool holdsNoSession(RunState& state, Db* vorn, std::string_view kept) {
  if (vorn != nullptr && vorn->isOpen()) {
    try {
      const std::optional<DbRow> count = vorn->firstRow("SELECT COUNT(*) FROM zelp_collection");
      if (count && count->at(0) == "0") return true;
      state.log.write(std::string(kept) + " are kept: vorn.db still holds a session", Kind::Error);
    } catch (const DbError& failure) {
      reportUnusableDatabase(state, *vorn, failure.what());
    }
    return false;
  }
  std::string cause;
  const std::string path = sourcePath(state, FactSource::VornDb);
  if (databaseFileAt(path, &cause) == machine::DatabaseUse::Missing) return true;
  state.log.write(std::string(kept) + " are kept: the sessions of " + path + " were not read", Kind::Error);
  return false;
}

}  // namespace

std::string getSuite(std::string_view setupVersion) { return setupVersion.starts_with("2.") ? "LS4" : "LS3"; }

SessionList getLS3_LS4ProductList(RunState& state, Db* vorn) {
  (void)state;
  SessionList sessions;
  if (vorn == nullptr || !vorn->isOpen()) return sessions;
  for (const DbRow& row : vorn->allRows("select collectionPayloadID , collectionID from zelp_collection")) {
    // One name per session keeps the lists parallel: a menu line names the session it removes.
    const std::optional<DbRow> name =
        vorn->firstRow("select value from collection_data where collectionID=? and key='productName'", {row[1]});
    if (!name) {
      sessions.orphanSessionIDList.push_back(row[1]);
      continue;
    }
    sessions.DriverPayloadIDList.push_back(row[0]);
    sessions.sessionIDList.push_back(row[1]);
    sessions.ProductNameList.push_back((*name)[0]);
  }
  return sessions;
}

bool upgradeVornSchema(RunState& state, Db& vorn) {
  try {
    const std::optional<DbRow> version = vorn.firstRow("Select value from pcd_meta where key='schema_version'");
    if (!version || (*version)[0] != "1") return true;
    vorn.execute("UPDATE pcd_meta SET value = 2 WHERE key = 'schema_version'");
    for (int run = 0; run < kVornCollapseUpgradeChainsRuns; ++run) vorn.execute(kVornCollapseUpgradeChains);
    vorn.execute(kVornInsertUpgradedPayloadsTrigger);
    vorn.execute(kVornUpdateUpgradedPayloadsTrigger);
    vorn.commit();
    return true;
  } catch (const DbError& failure) {
    vorn.rollback();
    state.log.write(fillIn("Could not update vorn schema pcd_meta to 2: %s", {failure.what()}), Kind::Error);
    noteUnsettled(state, vorn.source(), failure.what());
    return false;
  }
}

bool RemoveSessionFromVorn(RunState& state, const std::string& sessionID, const std::string& driverCode, Db& vorn,
                           bool orphaned, std::optional<bool> consoleTooGiven) {
  (void)driverCode;
  const bool consoleToo = consoleTooGiven.value_or(!orphaned);
  std::vector<std::string> sessionCodes;
  std::vector<SessionPayload> payloads;
  try {
    for (const std::string& code : firstColumn(vorn.allRows(
             "select value from collection_data where collectionID=? and key='ProductCode'", {sessionID}))) {
      if (!isCleanableProductCode(state, code)) continue;
      sessionCodes.push_back(code);
      state.log.write(fillIn("Following product added for msi config-data cleanup: %s", {code}));
    }
    payloads = decidePayloads(state, vorn, sessionID);
  } catch (const DbError& failure) {
    // Without its payloads and what holds them the session cannot be removed safely.
    reportUnusableDatabase(state, vorn, failure.what());
    return false;
  }

  // Whether everything of the session that was to go went.
  bool complete = true;
  message(state, lookup(state, Msg::INFO_REMOVING_INSTALLER_ENTRIES), consoleToo);
  message(state, lookup(state, Msg::INFO_UPDATING_INSTALL_STATE), consoleToo);
  if (!removeSessionPayloads(state, vorn, payloads)) complete = false;
  message(state, lookup(state, Msg::INFO_UPDATED_INSTALL_STATE), consoleToo);

  bool removed = false;
  try {
    // The session's rows are marked not installed in the group that deletes the session (the
    // schema's trigger refuses to delete a row still marked installed): a refused delete leaves
    // them as they were.
    vorn.beginExclusive();
    vorn.execute("update zelp_collection_payload set installState = '0' where collectionID=?", {sessionID});
    removed = vorn.execute("delete  from zelp_collection where collectionID=?", {sessionID}) > 0;
    vorn.commit();
    state.log.write(fillIn("Updated tsInstalled status to 0 for removal from 2 for installation in the table "
                           "zelp_collection_paylaod for session %s",
                           {sessionID}));
  } catch (const DbError& failure) {
    vorn.rollback();
    removed = false;
    state.log.write(fillIn("Ex: %s", {failure.what()}), Kind::Error);
    noteUnsettled(state, vorn.source(), failure.what());
  }
  if (removed) {
    state.log.write(fillIn("Deleting session: %s from zelp_collection and other associated tables", {sessionID}));
  }
  state.log.write("Updating vorn schema pcd_meta to 2 if earlier version is less than 2");
  if (!upgradeVornSchema(state, vorn)) complete = false;
  try {
    if (!removeOrphanPayloads(state, vorn, consoleToo)) complete = false;
  } catch (const DbError& failure) {
    reportUnusableDatabase(state, vorn, failure.what());
    complete = false;
  }
  // Said only of entries that all went; an error names each one that stayed.
  if (removed && complete) message(state, lookup(state, Msg::INFO_REMOVED_INSTALLER_ENTRIES), consoleToo);
  message(state, lookup(state, Msg::INFO_REMOVING_SESSIONS_FOLDER), consoleToo);
  // The session's installer files are how it is repaired or uninstalled while it is recorded:
  // they go once its row has.
  if (!removed || !removeSessionFolder(state, sessionID)) complete = false;

  // The codes of what is no longer recorded: the session's own once its row is gone, a
  // payload's once its rows are.
  std::set<std::string> codes;
  if (removed) codes.insert(sessionCodes.begin(), sessionCodes.end());
  for (const SessionPayload& payload : payloads) {
    if (payload.removed) codes.insert(payload.codes.begin(), payload.codes.end());
  }
  if (!cleanProductCodes(state, codes, consoleToo)) complete = false;
  return removed && complete;
}

bool deleteOrphanEntries(RunState& state, Db& vorn) {
  std::vector<std::pair<std::string, std::string>> orphans;
  for (const DbRow& row : vorn.allRows("select collectionPayloadID , collectionID from zelp_collection")) {
    if (!vorn.firstRow("select value from collection_data where collectionID=? and key='productName'", {row[1]})) {
      orphans.emplace_back(row[1], row[0]);
    }
  }
  bool allRemoved = true;
  for (const auto& [sessionID, driverCode] : orphans) {
    state.log.write(fillIn("\nOrphan session will be removed : %s", {sessionID}));
    message(state, "..", true);
    if (!RemoveSessionFromVorn(state, sessionID, driverCode, vorn, true)) {
      state.log.write(fillIn("Orphan session %s was not removed completely: what failed stays", {sessionID}),
                      Kind::Error);
      allRemoved = false;
    }
  }
  return allRemoved;
}

void silentRemoveAllLS3_LS4(RunState& state, Db* vorn) {
  if (vorn == nullptr || !vorn->isOpen()) return;
  SessionList sessions;
  bool allRemoved = true;
  try {
    (void)vorn->firstRow("SELECT collectionPayloadID FROM zelp_collection");  // read only to tell a readable table
    allRemoved = deleteOrphanEntries(state, *vorn);
    sessions = getLS3_LS4ProductList(state, vorn);
  } catch (const DbError& failure) {
    // Sessions that cannot be listed are not "no session": the generation stays as it is.
    reportUnusableDatabase(state, *vorn, failure.what());
    return;
  }
  for (size_t index = 0; index < sessions.sessionIDList.size(); ++index) {
    const std::string& sessionID = sessions.sessionIDList[index];
    const std::string& name = sessions.ProductNameList[index];
    state.log.write(fillIn("The following session will be removed: %s", {sessionID}));
    state.log.write(fillIn(" Driver Korvo Code for the session is : %s", {sessions.DriverPayloadIDList[index]}));
    state.log.write(
        fillIn("\n********** Begin - Removing product : %s with SessionID : %s. **********", {name, sessionID}));
    if (RemoveSessionFromVorn(state, sessionID, sessions.DriverPayloadIDList[index], *vorn, false, false)) {
      state.log.write(fillIn("\n********** Finished removing product : %s. **********", {name}));
    } else {
      logNotRemovedCompletely(state, name);
      allRemoved = false;
    }
  }
  if (!allRemoved) {
    vorn->close();
    state.log.write("The installer files of LS3 and LS4 are kept: a session could not be removed", Kind::Error);
    return;
  }
  // The generation's last step; its verdict is in the log.
  (void)removeLS3_LS4InstallerFiles(state, vorn);
}

bool removeLS3_LS4InstallerFiles(RunState& state, Db* vorn) {
  static constexpr std::string_view kKept = "The installer files of LS3 and LS4";
  // Only a vorn.db that the run could read, and that holds no session of LS3 or LS4, lets the
  // generation's shared files go. The pseudo product's list names vorn.db itself: the run's
  // own connection is closed after that last question.
  const bool empty = settledFor(state, kOldestGenerationSources, kKept) && holdsNoSession(state, vorn, kKept);
  if (vorn != nullptr) vorn->close();
  if (!empty) return false;
  return removeProductContent(state, kInstallerPseudoProductId, nullptr, false, "LS5Installer", "LS3_LS4");
}

}  // namespace pellow
