#include <memory>
#include <string>

#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniFiles.h"
#include "installdb/vorni/VorniSession.h"
#include "installdb/vorni/VorniSessionAccess.h"

namespace {

constexpr int kCollectionSessionKind = 0;
constexpr int kPayloadSessionKind = 4;

struct DatabaseDescription {
  const char* fileName;
  VorniSchemaList schemas;
  int schemaType;
  // The media store skips the access step of its construction; its open function applies it
  // after a successful open instead.
  bool accessAfterOpen;
  int dbKind;
};

const DatabaseDescription kVornDatabase{"vorn.db", gVornSchemas, kVorniCollectionSchema, false,
                                        kCollectionSessionKind};
const DatabaseDescription kPdbDatabase{"pdb.db", gPdbSchemas, kVorniPayloadSchema, false,
                                       kPayloadSessionKind};
const DatabaseDescription kMdbDatabase{"Media_db.db", gMdbSchemas, kVorniMediaSchema, true,
                                       kPayloadSessionKind};

[[nodiscard]] int openSession(const DatabaseDescription& database, VorniSession** out) {
  if (out == nullptr) return kVorniBadArgument;
  *out = nullptr;
  std::string folder;
  if (!vorniDatabaseFolder(folder)) return kVorniNotOpen;
  auto store = std::make_unique<VorniDataStore>(folder, database.fileName, database.schemas, false,
                                                database.accessAfterOpen, database.schemaType, true,
                                                vorniStoreFlavour());
  if (store->status() != kVorniOK) return store->status();
  // Access is best effort, as for the other databases: the session stays open, and the
  // store keeps the status of setting it.
  if (database.accessAfterOpen) (void)store->applyAccess(false);
  *out = new VorniSession{store.get(), database.dbKind};
  store.release();
  return kVorniOK;
}

[[nodiscard]] int openExistingSession(const DatabaseDescription& database, VorniSession** out) {
  if (out == nullptr) return kVorniBadArgument;
  *out = nullptr;
  std::string folder;
  std::string path;
  if (!vorniDatabaseFolder(folder) || !vorniPathAppend(folder, database.fileName, path) ||
      !vorniFileExists(path)) {
    return kVorniNotFound;
  }
  return openSession(database, out);
}

// Opens the existing file as it stands: nothing is created, upgraded, or given new access.
[[nodiscard]] int openReaderSession(const DatabaseDescription& database, VorniSession** out) {
  if (out == nullptr) return kVorniBadArgument;
  *out = nullptr;
  std::string folder;
  if (!vorniDatabaseFolder(folder)) return kVorniNotFound;
  auto store = std::make_unique<VorniDataStore>(folder, database.fileName, database.schemas, false, true,
                                                database.schemaType, true, vorniStoreFlavour(), true);
  if (store->status() != kVorniOK) return store->status();
  *out = new VorniSession{store.get(), database.dbKind};
  store.release();
  return kVorniOK;
}

// Frees the session whatever the outcome; a failed COMMIT outranks the close's status,
// since the session's changes are lost with it.
[[nodiscard]] int closeSession(VorniSession* session, int commitStatus) {
  int closeStatus = kVorniOK;
  if (session->store != nullptr) closeStatus = session->store->dbClose();
  delete session->store;
  delete session;
  return commitStatus != kVorniOK ? commitStatus : closeStatus;
}

}  // namespace

extern "C" {

int vornOpenSession(VorniSession** out) {
  return vorniGuarded([&]() -> int { return openSession(kVornDatabase, out); });
}

int pdbOpenSession(VorniSession** out) {
  return vorniGuarded([&]() -> int { return openSession(kPdbDatabase, out); });
}

int mdbOpenSession(VorniSession** out) {
  return vorniGuarded([&]() -> int { return openSession(kMdbDatabase, out); });
}

int vornOpenSessionNoCreate(VorniSession** out) {
  return vorniGuarded([&]() -> int { return openExistingSession(kVornDatabase, out); });
}

int pdbOpenSessionNoCreate(VorniSession** out) {
  return vorniGuarded([&]() -> int { return openExistingSession(kPdbDatabase, out); });
}

int mdbOpenSessionNoCreate(VorniSession** out) {
  return vorniGuarded([&]() -> int { return openExistingSession(kMdbDatabase, out); });
}

int pdbOpenSessionReadOnly(VorniSession** out) {
  return vorniGuarded([&]() -> int { return openReaderSession(kPdbDatabase, out); });
}

int mdbOpenSessionReadOnly(VorniSession** out) {
  return vorniGuarded([&]() -> int { return openReaderSession(kMdbDatabase, out); });
}

int vorniCloseReadOnlySession(VorniSession* session) {
  return vorniGuarded([&]() -> int {
    if (session == nullptr) return kVorniBadArgument;
    return closeSession(session, kVorniOK);
  });
}

int vornCloseSession(VorniSession* session) {
  return vorniGuarded([&]() -> int {
    if (session == nullptr) return kVorniBadArgument;
    const int committed = session->store != nullptr ? session->store->commit() : kVorniOK;
    return closeSession(session, committed);
  });
}

int mdbCloseSession(VorniSession* session) { return vornCloseSession(session); }

int pdbSessionCommit(VorniSession* session) {
  return vorniGuarded([&]() -> int {
    if (session == nullptr) return kVorniBadArgument;
    if (session->store != nullptr) {
      const int committed = session->store->commit();
      if (committed != kVorniOK) return committed;
    }
    // The standing backup is refreshed on a best-effort basis: a payload session's work is
    // committed whether or not the copy succeeds.
    (void)vornBackup();
    return kVorniOK;
  });
}

int pdbCloseSession(VorniSession* session) {
  return vorniGuarded([&]() -> int {
    if (session == nullptr) return kVorniBadArgument;
    return closeSession(session, pdbSessionCommit(session));
  });
}

}  // extern "C"
