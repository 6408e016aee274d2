#include "platform/win/StateStore.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>

#include "platform/image/CaseFold.h"
#include "platform/image/MachineImage.h"
#include "platform/sqlite/SqliteOpen.h"

namespace winplat::detail {
namespace {

int compareWithoutCase(void*, int leftLength, const void* left, int rightLength, const void* right) {
  const std::string_view a(static_cast<const char*>(left), static_cast<size_t>(leftLength));
  const std::string_view b(static_cast<const char*>(right), static_cast<size_t>(rightLength));
  if (machine::foldedEqual(a, b)) return 0;
  return machine::foldedLess(a, b) ? -1 : 1;
}

[[nodiscard]] std::mutex& storesLock() {
  static std::mutex lock;
  return lock;
}

[[nodiscard]] std::map<std::string, std::unique_ptr<StateStore>>& stores() {
  static std::map<std::string, std::unique_ptr<StateStore>> all;
  return all;
}

// Whether MACHINE_FULL_STATE_FILES lists `fileName`.
[[nodiscard]] bool onFullDisk(std::string_view fileName) {
  const char* listed = std::getenv("MACHINE_FULL_STATE_FILES");
  if (listed == nullptr) return false;
  std::string_view names(listed);
  while (!names.empty()) {
    const size_t comma = names.find(',');
    if (names.substr(0, comma) == fileName) return true;
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

StateStore* StateStore::open(const char* fileName, const char* schema) {
  const std::string folder = machine::stateFolder();
  if (folder.empty()) return nullptr;
  const std::string path = folder + "/" + fileName;
  std::lock_guard<std::mutex> guard(storesLock());
  auto found = stores().find(path);
  if (found != stores().end()) {
    // Several units keep tables in one file, each with its own schema.
    StateStore* store = found->second.get();
    if (store->schemas_.count(schema) == 0) {
      std::lock_guard<std::recursive_mutex> storeGuard(store->lock());
      if (!store->execute(schema)) return nullptr;
      store->schemas_.insert(schema);
    }
    return store;
  }

  ::mkdir(folder.c_str(), 0755);
  // The state folder belongs to the image, never to a user of it: a link planted at the file
  // is refused rather than followed. A lock that another process of the image holds on the
  // file is waited for up to 10 s.
  machine::SqliteHandle db;
  const machine::SqliteOpenOptions options{machine::SqliteAccess::ReadWriteCreate, 10000,
                                           /*sharedBetweenThreads=*/true};
  if (machine::openSqliteFile(path, options, &db) != SQLITE_OK) return nullptr;
  std::unique_ptr<StateStore> store(new StateStore(std::move(db)));
  // What the stand-ins keep must survive their process, not a power cut: a write-ahead log
  // without a sync per commit keeps fixtures of many thousand keys quick to build. Without
  // one the store keeps the same, only more slowly.
  (void)store->execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
  sqlite3_create_collation(store->db(), "wincase", SQLITE_UTF8, nullptr, compareWithoutCase);
  if (!store->execute(schema)) return nullptr;
  store->schemas_.insert(schema);
  if (onFullDisk(fileName)) store->fillDisk();
  StateStore* result = store.get();
  stores().emplace(path, std::move(store));
  return result;
}

void StateStore::fillDisk() {
  // The pre-update hook sees every changed row, of tables without row ids too, before SQLite
  // counts the statement's changes (after its commit). A commit without changed rows writes
  // nothing and goes through; any other cannot be written, and SQLite rolls it back.
  sqlite3_preupdate_hook(
      db_.get(),
      [](void* store, sqlite3*, int, const char*, const char*, sqlite3_int64, sqlite3_int64) {
        ++static_cast<StateStore*>(store)->rowsChangedSinceCommit_;
      },
      this);
  sqlite3_commit_hook(
      db_.get(),
      [](void* store) { return std::exchange(static_cast<StateStore*>(store)->rowsChangedSinceCommit_, 0) > 0 ? 1 : 0; },
      this);
  sqlite3_rollback_hook(
      db_.get(), [](void* store) { static_cast<StateStore*>(store)->rowsChangedSinceCommit_ = 0; }, this);
}

StateStore::~StateStore() {
  sqlite3_finalize(dataVersion_);
}

std::uint64_t StateStore::changeStamp() {
  // data_version moves only for other connections' commits; our own count covers ours.
  if (dataVersion_ == nullptr) sqlite3_prepare_v2(db_.get(), "PRAGMA data_version", -1, &dataVersion_, nullptr);
  std::uint64_t version = 0;
  if (dataVersion_ != nullptr && sqlite3_step(dataVersion_) == SQLITE_ROW) {
    version = static_cast<std::uint64_t>(sqlite3_column_int64(dataVersion_, 0));
  }
  if (dataVersion_ != nullptr) sqlite3_reset(dataVersion_);
  return (version << 32) + static_cast<std::uint64_t>(sqlite3_total_changes64(db_.get()));
}

bool StateStore::execute(const char* sql) {
  return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Transaction::Transaction(StateStore& store) : store_(store) {
  begun_ = store_.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  // A ROLLBACK fails only where SQLite has ended the transaction itself; nothing of it is
  // committed either way.
  if (begun_ && !done_) (void)store_.execute("ROLLBACK");
}

bool Transaction::commit() {
  if (!begun_ || done_) return false;
  done_ = store_.execute("COMMIT");
  return done_;
}

Statement::Statement(StateStore& store, const char* sql) {
  if (sqlite3_prepare_v2(store.db(), sql, -1, &statement_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, std::string_view text) {
  if (statement_ != nullptr) {
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
  if (statement_ != nullptr) sqlite3_bind_int64(statement_, index, number);
  return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  if (statement_ != nullptr) {
    sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

int Statement::step() { return statement_ == nullptr ? SQLITE_MISUSE : sqlite3_step(statement_); }

bool Statement::run() {
  int result;
  while ((result = step()) == SQLITE_ROW) {
  }
  return result == SQLITE_DONE;
}

std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_, column);
  if (bytes == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

std::string Statement::blob(int column) const {
  const void* bytes = sqlite3_column_blob(statement_, column);
  if (bytes == nullptr) return {};
  return std::string(static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t Statement::number(int column) const { return sqlite3_column_int64(statement_, column); }

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

}  // namespace winplat::detail
