// The SQLite files in the image's state folder that play what Windows keeps outside files:
// "registry.sqlite", "security.sqlite", "installer.sqlite". Internal to win_platform.
//
// One connection per file and image per process, opened on first use and kept; every use
// holds the store's lock. Names in these stores compare as the target's registry and file
// system compare them: the collation "wincase" (without regard to case, keeping the case).
// Other processes reach the same files; SQLite's own locking and a busy timeout keep them
// apart, and writes run in immediate transactions.
//
// Test hook: a store whose file name the environment variable MACHINE_FULL_STATE_FILES lists
// (names separated by ",", for example "registry.sqlite") lies on a full disk for this process
// and the programs it starts: it opens and reads as before, a transaction that changes nothing
// commits, and one that changed rows fails to commit and is rolled back.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sqlite/SqliteOpen.h"

namespace winplat::detail {

class StateStore {
 public:
  // The store "<image>/.machine/<fileName>" with `schema` applied (statements that may run
  // again: "CREATE ... IF NOT EXISTS"); each unit passes its own constant schema text, which
  // runs once per connection. Returns nullptr when no image is set or the file
  // cannot be opened; the store stays valid for the life of the process.
  [[nodiscard]] static StateStore* open(const char* fileName, const char* schema);

  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;
  ~StateStore();

  [[nodiscard]] sqlite3* db() const { return db_.get(); }
  [[nodiscard]] std::recursive_mutex& lock() { return lock_; }
  // Changes whenever this or another connection committed a change to the file since the
  // last call returned; cheap enough to call on every read from a cache.
  [[nodiscard]] std::uint64_t changeStamp();
  // Runs a statement without parameters; returns false on failure.
  [[nodiscard]] bool execute(const char* sql);


 private:
  explicit StateStore(machine::SqliteHandle db) : db_(std::move(db)) {}
  // The test hook above: counts the rows each transaction changes and refuses the commit of
  // one that changed any.
  void fillDisk();
  machine::SqliteHandle db_;
  std::recursive_mutex lock_;
  sqlite3_stmt* dataVersion_ = nullptr;
  std::set<const char*> schemas_;  // applied on this connection; guarded by the stores' lock
  std::int64_t rowsChangedSinceCommit_ = 0;  // on a full disk; guarded by the store's lock
};

// An immediate transaction, rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(StateStore& store);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  [[nodiscard]] bool begun() const { return begun_; }
  [[nodiscard]] bool commit();

 private:
  StateStore& store_;
  bool begun_ = false;
  bool done_ = false;
};

// A prepared statement whose values are always bound parameters.
class Statement {
 public:
  Statement(StateStore& store, const char* sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  [[nodiscard]] bool ok() const { return statement_ != nullptr; }
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t number);
  Statement& bindBlob(int index, std::string_view bytes);
  // SQLITE_ROW, SQLITE_DONE or an error.
  [[nodiscard]] int step();
  // Steps to the end; true when the statement finished without error.
  [[nodiscard]] bool run();
  [[nodiscard]] std::string text(int column) const;
  [[nodiscard]] std::string blob(int column) const;
  [[nodiscard]] std::int64_t number(int column) const;
  [[nodiscard]] bool isNull(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace winplat::detail
