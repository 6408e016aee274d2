/*
 * Emulates the registry API on top of a SQLite store. Keys are rows of `keys`, linked by their
 * parent's number, and values are rows of `key_values`. A handle is a number that maps to a shared
 * OpenKey state in one process-wide table, while the predefined roots get a fresh state on every
 * call. Every operation goes through reach(): it looks up the handle, picks the handle's store,
 * holds that store's recursive lock, confirms the key still exists and checks the rights needed
 * against those granted. A sub-key path is split into components, moved below WOW6432Node when it
 * is in the 32-bit view under HKEY_LOCAL_MACHINE, and then walked from the parent's key or from
 * the stored root. Key creation and deletion run inside a transaction, and enumeration reads names
 * once per change of the store.
 */
#include "platform/win/Registry.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/image/CaseFold.h"
#include "platform/image/MachineConfig.h"
#include "platform/win/WinErrors.h"
#include "platform/win/Text.h"
#include "platform/win/StateStore.h"

namespace winplat {
namespace {

using detail::Statement;
using detail::StateStore;

// Names of the two stored roots: the rows that the schema inserts under the pseudo-parent 0.
// walk() finds a root by this exact name, so these must match the schema's INSERT.
constexpr const char* kMachineRoot = "HKEY_LOCAL_MACHINE";
constexpr const char* kUsersRoot = "HKEY_USERS";
// The longest component that splitPath() accepts, counted in UTF-16 units rather than UTF-8 bytes.
constexpr size_t kMaxKeyNameLength = 255;
// Levels of keys below a root key: the registry holds no deeper tree.
constexpr size_t kMaxDepth = 512;

// Key numbers are never reused (AUTOINCREMENT), so a handle on a deleted key can never land
// on a key created later.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE wincase, undeletable INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE (parent, name));"
    "CREATE TABLE IF NOT EXISTS key_values(key INTEGER NOT NULL, name TEXT NOT NULL COLLATE wincase,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY (key, name)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO keys(parent, name) VALUES (0, 'HKEY_LOCAL_MACHINE'), (0, 'HKEY_USERS');";

// The store for handles that carry none of their own, which is the case for every root state.
// reach() turns a null store into ERROR_ACCESS_DENIED.
[[nodiscard]] StateStore* registryStore() { return StateStore::open("registry.sqlite", kSchema); }

// The key under which a key's security descriptor is stored: key 42 gives "key:42". It depends
// only on the number, which is never reused.
[[nodiscard]] std::string securityObject(std::int64_t keyId) { return "key:" + std::to_string(keyId); }

// Where a handle stands: the stored root and the path below it as the caller named it
// (before redirection), with the view it was opened in.
struct OpenKey {
  // The store of the image the key was opened in: a handle stays with its image, and looking
  // the image up again would cost more than the enumeration step itself.
  StateStore* store = nullptr;
  // The stored key number. A root state holds 0 until checkAlive() walks to, and creates, the key
  // it stands for.
  std::int64_t id = 0;
  std::string root;
  // Logical components, before redirection. storedPath() derives the stored ones whenever they are
  // needed (locate(), regKeyPath()).
  std::vector<std::string> path;
  // Whether 32-bit redirection applies. A child inherits this unless the access mask names a view
  // (see wants32()).
  bool view32 = false;
  // The rights granted at open; roots get KEY_ALL_ACCESS. reach() compares each operation's needed
  // rights against these.
  std::uint32_t granted = 0;
  // The key was seen to exist while the store's stamp was `checkedStamp`.
  bool checked = false;
  std::uint64_t checkedStamp = 0;
  // Sorted sub-key names and value names, valid while the store's stamp is `stamp`.
  bool cached = false;
  // loadNames() copies checkedStamp here, so the cached names are tied to the stamp seen at the
  // last existence check.
  std::uint64_t stamp = 0;
  std::vector<std::string> subKeys;
  std::vector<std::string> values;
};

// The process-wide handle table, guarded by `lock`. The redirect table lives here too, so it is
// read under the same lock.
struct HandleTable {
  std::mutex lock;
  // Shared pointers, so that a call which looked a handle up keeps its state even if regCloseKey()
  // erases the entry meanwhile.
  std::map<RegKey, std::shared_ptr<OpenKey>> open;
  // Handle numbers step by 4 (0x1000, 0x1004, 0x1008, ...). Since `next` only grows, a closed
  // number is not handed out again.
  RegKey next = 0x1000;
  std::vector<RegistryRedirect> redirects = defaultRegistryRedirects();
};

// A function-local static: the table is built on first use, and C++ makes that initialisation
// thread-safe.
[[nodiscard]] HandleTable& handles() {
  static HandleTable table;
  return table;
}

// The predefined handles are taken as the contiguous range from HKEY_CLASSES_ROOT to HKEY_USERS.
// They never appear in `open`.
[[nodiscard]] bool isRoot(RegKey key) { return key >= HKEY_CLASSES_ROOT && key <= HKEY_USERS; }

[[nodiscard]] bool machineHasTwoViews() { return machine::machineConfig().is64Bit; }

// The view an access mask asks for; the process's own (32-bit) when it names none.
[[nodiscard]] bool wants32(std::uint32_t access, bool inherited) {
  // A 32-bit machine has a single view, so every view flag is ignored there.
  if (!machineHasTwoViews()) return false;
  // KEY_WOW64_64KEY is tested first, so a mask naming both views gets the 64-bit one.
  if (access & KEY_WOW64_64KEY) return false;
  if (access & KEY_WOW64_32KEY) return true;
  // With no flag the parent's view is kept. Roots start in the 32-bit view on a 64-bit machine
  // (see lookUp()).
  return inherited;
}

// Splits a sub-key path; false for an empty component, a leading or a trailing backslash.
[[nodiscard]] bool splitPath(std::wstring_view subKey, std::vector<std::string>* parts) {
  // An empty sub-key names the parent itself: no components, and success.
  if (subKey.empty()) return true;
  size_t start = 0;
  while (true) {
    const size_t end = subKey.find(L'\\', start);
    const std::wstring_view part = subKey.substr(start, end == std::wstring_view::npos ? subKey.size() - start : end - start);
    // In "A\\B" the part between the two backslashes is empty, so the whole path is refused; the
    // same happens for a leading or trailing backslash and for any component over 255 UTF-16
    // units. Components pushed before the failure stay in `parts`.
    if (part.empty() || utf16Length(part) > kMaxKeyNameLength) return false;
    parts->push_back(wideToUtf8(part));
    if (end == std::wstring_view::npos) return true;
    start = end + 1;
  }
}

// Key and value names compare without regard to case, through machine::foldedEqual.
[[nodiscard]] bool sameName(std::string_view a, std::string_view b) { return machine::foldedEqual(a, b); }

[[nodiscard]] bool nameIn(const std::string& name, const std::vector<std::wstring>& list) {
  return std::any_of(list.begin(), list.end(), [&](const std::wstring& entry) { return sameName(name, wideToUtf8(entry)); });
}

// Applies the 32-bit view's redirection to a path below HKLM.
[[nodiscard]] std::vector<std::string> redirect(const std::vector<std::string>& path,
                                                const std::vector<RegistryRedirect>& table) {
  // Rules are tried in order. A rule that does not match, or that excludes the path, passes the
  // path on to the next rule; the first rule that applies decides.
  for (const RegistryRedirect& rule : table) {
    if (rule.prefix.size() > path.size()) continue;
    bool matches = true;
    for (size_t index = 0; index < rule.prefix.size() && matches; ++index) {
      matches = sameName(path[index], wideToUtf8(rule.prefix[index]));
    }
    if (!matches) continue;
    const size_t at = rule.prefix.size();
    if (at < path.size()) {
      // A path that already has WOW6432Node right after the prefix is returned unchanged, so
      // redirecting it again never nests a second WOW6432Node.
      if (sameName(path[at], "WOW6432Node")) return path;
      if (!rule.only.empty() && !nameIn(path[at], rule.only)) continue;
      if (nameIn(path[at], rule.except)) continue;
    } else if (!rule.only.empty()) {
      continue;
    }
    // Example: SOFTWARE, Classes, CLSID, X. The first default rule skips it because Classes is in
    // its `except` list. The second matches with at = 2 and CLSID in its `only` list, giving
    // SOFTWARE, Classes, WOW6432Node, CLSID, X.
    std::vector<std::string> moved(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(at));
    moved.emplace_back("WOW6432Node");
    moved.insert(moved.end(), path.begin() + static_cast<std::ptrdiff_t>(at), path.end());
    return moved;
  }
  return path;
}

// Copies the rules under the lock, so redirect() runs without holding the handle table.
[[nodiscard]] std::vector<RegistryRedirect> currentRedirects() {
  std::lock_guard<std::mutex> guard(handles().lock);
  return handles().redirects;
}

// The stored location of a logical path: root name and components after redirection.
[[nodiscard]] std::vector<std::string> storedPath(const std::string& root, const std::vector<std::string>& path,
                                                  bool view32) {
  // Only HKEY_LOCAL_MACHINE in the 32-bit view is redirected, which includes HKEY_CLASSES_ROOT
  // since it maps there. Paths under HKEY_USERS are never moved.
  if (view32 && root == kMachineRoot) return redirect(path, currentRedirects());
  return path;
}

// A handle's state; roots get a fresh one each time.
[[nodiscard]] std::shared_ptr<OpenKey> lookUp(RegKey key, int* status) {
  *status = ERROR_SUCCESS;
  // A root handle builds a new state with id 0 on every call, so checkAlive() walks to its key,
  // creating it if needed, on each operation.
  if (isRoot(key)) {
    auto state = std::make_shared<OpenKey>();
    state->granted = KEY_ALL_ACCESS;
    state->view32 = machineHasTwoViews();
    switch (key) {
      case HKEY_LOCAL_MACHINE: state->root = kMachineRoot; break;
      case HKEY_USERS: state->root = kUsersRoot; break;
      // HKEY_CLASSES_ROOT is served as HKEY_LOCAL_MACHINE, SOFTWARE, Classes.
      case HKEY_CLASSES_ROOT: state->root = kMachineRoot, state->path = {"SOFTWARE", "Classes"}; break;
      // Every other root in the range is taken as the current user: HKEY_USERS below the token's
      // user name.
      default: state->root = kUsersRoot, state->path = {currentToken().user}; break;
    }
    return state;
  }
  std::lock_guard<std::mutex> guard(handles().lock);
  auto found = handles().open.find(key);
  if (found == handles().open.end()) {
    *status = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  return found->second;
}

// The `name` column's wincase collation governs this comparison, not byte equality.
[[nodiscard]] std::optional<std::int64_t> childId(StateStore& store, std::int64_t parent, const std::string& name) {
  Statement query(store, "SELECT id FROM keys WHERE parent = ? AND name = ?");
  query.bind(1, parent).bind(2, name);
  if (query.step() != SQLITE_ROW) return std::nullopt;
  return query.number(0);
}

[[nodiscard]] bool keyExists(StateStore& store, std::int64_t id) {
  Statement query(store, "SELECT 1 FROM keys WHERE id = ?");
  query.bind(1, id);
  return query.step() == SQLITE_ROW;
}

// Walks the components of `path` from index `first` on, starting at the key `start`; creates
// missing keys when `create`. Returns the key number, or nullopt when a key is missing.
[[nodiscard]] std::optional<std::int64_t> walkFrom(StateStore& store, std::int64_t start,
                                                   const std::vector<std::string>& path, size_t first, bool create,
                                                   bool* created) {
  std::optional<std::int64_t> id = start;
  if (created) *created = false;
  for (size_t index = first; index < path.size(); ++index) {
    const std::string& name = path[index];
    // id is empty only after a missing component in a walk that does not create; the rest of the
    // path cannot exist then.
    if (!id) return std::nullopt;
    std::optional<std::int64_t> next = childId(store, *id, name);
    if (!next && create) {
      Statement insert(store, "INSERT INTO keys(parent, name) VALUES (?, ?)");
      insert.bind(1, *id).bind(2, name);
      if (!insert.run()) return std::nullopt;
      // The number of the row just inserted, read on the same connection right after the insert.
      next = sqlite3_last_insert_rowid(store.db());
      // A new key takes its security from its parent. If that fails, the walk fails and the caller
      // does not commit its transaction.
      if (detail::inheritSecurity(securityObject(*id), securityObject(*next)) != ERROR_SUCCESS) return std::nullopt;
      // Once one component is created, every later one is new as well. So `created` ends up true
      // exactly when the target key itself was made; it stays false for an empty path.
      if (created) *created = true;
    } else if (created) {
      *created = false;
    }
    id = next;
  }
  return id;
}

// walkFrom() the stored root key named `root`.
[[nodiscard]] std::optional<std::int64_t> walk(StateStore& store, const std::string& root,
                                               const std::vector<std::string>& path, bool create, bool* created) {
  if (created) *created = false;
  // Stored roots are the children of the pseudo-parent 0.
  const std::optional<std::int64_t> id = childId(store, 0, root);
  if (!id) return std::nullopt;
  return walkFrom(store, *id, path, 0, create, created);
}

// Makes sure the handle's key still exists: 1018 when it was deleted. Roots always exist.
[[nodiscard]] int checkAlive(StateStore& store, OpenKey& state) {
  if (state.id == 0) {
    // A root: the keys it stands for always exist on Windows (HKEY_USERS\<user> of the
    // token, SOFTWARE\Classes), so they are made on first use.
    std::optional<std::int64_t> id = walk(store, state.root, storedPath(state.root, state.path, state.view32), true, nullptr);
    if (!id) return ERROR_ACCESS_DENIED;
    state.id = *id;
  }
  // The store's change stamp lets a handle skip the existence query while nothing in the store has
  // changed since its last check.
  const std::uint64_t stamp = store.changeStamp();
  if (state.checked && stamp == state.checkedStamp) return ERROR_SUCCESS;
  // A handle whose key was deleted through another handle stays in the table, but every operation
  // on it fails here.
  if (!keyExists(store, state.id)) return ERROR_KEY_DELETED;
  state.checked = true;
  state.checkedStamp = stamp;
  return ERROR_SUCCESS;
}

// Reads the sorted names of sub-keys and values once per change of the registry, so that
// enumerating by index costs one read of the names, not one query per index.
void loadNames(StateStore& store, OpenKey& state) {
  // reach() has just set checkedStamp to the current stamp, so this must follow reach(). A
  // matching `stamp` means the names were read with no change since.
  if (state.cached && state.stamp == state.checkedStamp) return;
  state.subKeys.clear();
  state.values.clear();
  // Indexes stay stable between calls only while the store is unchanged. Any change re-reads both
  // lists, and indexes may then shift.
  Statement keys(store, "SELECT name FROM keys WHERE parent = ? ORDER BY name");
  keys.bind(1, state.id);
  while (keys.step() == SQLITE_ROW) state.subKeys.push_back(keys.text(0));
  Statement values(store, "SELECT name FROM key_values WHERE key = ? ORDER BY name");
  values.bind(1, state.id);
  while (values.step() == SQLITE_ROW) state.values.push_back(values.text(0));
  state.cached = true;
  state.stamp = state.checkedStamp;
}

[[nodiscard]] RegKey addHandle(std::shared_ptr<OpenKey> state) {
  std::lock_guard<std::mutex> guard(handles().lock);
  const RegKey key = handles().next;
  handles().next += 4;
  handles().open.emplace(key, std::move(state));
  return key;
}

// Everything the operations on one handle share: the store held, the state alive.
struct Access {
  StateStore* store = nullptr;
  std::shared_ptr<OpenKey> state;
  // Held for the whole operation. The store's mutex is recursive because regEnumValue() calls
  // regQueryValue() while still holding it.
  std::unique_lock<std::recursive_mutex> guard;
  int status = ERROR_SUCCESS;
};

[[nodiscard]] Access reach(RegKey key, std::uint32_t needed) {
  Access result;
  result.state = lookUp(key, &result.status);
  if (!result.state) return result;
  // Opened keys use the store they were opened in; root states have none and use registryStore().
  result.store = result.state->store != nullptr ? result.state->store : registryStore();
  if (result.store == nullptr) {
    result.status = ERROR_ACCESS_DENIED;
    return result;
  }
  // The store lock is taken before checkAlive(), so the existence check and the operation that
  // follows see the same state.
  result.guard = std::unique_lock<std::recursive_mutex>(result.store->lock());
  result.status = checkAlive(*result.store, *result.state);
  // A `needed` of 0 lets any live handle pass. Open, delete and path queries use this and check
  // rights on the target key instead.
  if (result.status == ERROR_SUCCESS && (result.state->granted & needed) != needed) result.status = ERROR_ACCESS_DENIED;
  return result;
}

// The logical path of `subKey` below `parent`, with its view.
struct Target {
  std::string root;
  std::vector<std::string> path;
  bool view32 = false;
};

[[nodiscard]] int target(const OpenKey& parent, std::wstring_view subKey, std::uint32_t access, Target* out) {
  std::vector<std::string> parts;
  if (!splitPath(subKey, &parts)) return ERROR_BAD_PATHNAME;
  out->root = parent.root;
  out->path = parent.path;
  out->path.insert(out->path.end(), parts.begin(), parts.end());
  // The view comes from the flags in `access`, or from the parent when there are none.
  out->view32 = wants32(access, parent.view32);
  return ERROR_SUCCESS;
}

[[nodiscard]] bool sameStoredPrefix(const std::vector<std::string>& prefix, const std::vector<std::string>& path) {
  if (prefix.size() > path.size()) return false;
  for (size_t index = 0; index < prefix.size(); ++index) {
    if (!sameName(prefix[index], path[index])) return false;
  }
  return true;
}

// The key number of the stored path `stored`, which `where` names below `parent`. When
// `stored` goes on from the parent's own stored path, the walk starts at the parent's key, so
// that reaching a child costs a lookup per component below the parent, whatever its depth;
// otherwise (another view, or a redirection that moves the child) it starts at the root.
[[nodiscard]] std::optional<std::int64_t> locate(StateStore& store, const OpenKey& parent, const Target& where,
                                                 const std::vector<std::string>& stored, bool create, bool* created) {
  // Example: parent SOFTWARE in the 64-bit view with child "A\B": own is SOFTWARE and stored is
  // SOFTWARE, A, B, so the walk starts at the parent's key from index 1. Parent SOFTWARE in the
  // 32-bit view (own SOFTWARE, WOW6432Node) with child Classes: stored is SOFTWARE, Classes, which
  // is not a prefix match, so the walk starts at the root.
  if (parent.id != 0 && parent.root == where.root) {
    const std::vector<std::string> own = storedPath(parent.root, parent.path, parent.view32);
    if (sameStoredPrefix(own, stored)) return walkFrom(store, parent.id, stored, own.size(), create, created);
  }
  return walk(store, where.root, stored, create, created);
}

[[nodiscard]] int openOrCreate(RegKey parent, std::wstring_view subKey, std::uint32_t desired, RegKey* out, bool create,
                               bool* created) {
  *out = 0;
  if (created) *created = false;
  // The parent needs no right of its own; the rights asked for are checked on the target key
  // below.
  Access from = reach(parent, 0);
  if (from.status != ERROR_SUCCESS) return from.status;
  Target where;
  if (const int status = target(*from.state, subKey, desired, &where); status != ERROR_SUCCESS) return status;
  const std::vector<std::string> stored = storedPath(where.root, where.path, where.view32);
  std::optional<std::int64_t> id;
  if (create) {
    // Depth counts stored components, WOW6432Node included.
    if (stored.size() > kMaxDepth) return ERROR_BAD_PATHNAME;
    // The walk and every key it inserts are committed together, and only when the whole walk
    // succeeded.
    detail::Transaction transaction(*from.store);
    id = locate(*from.store, *from.state, where, stored, true, created);
    if (!id || !transaction.commit()) return ERROR_ACCESS_DENIED;
  } else {
    id = locate(*from.store, *from.state, where, stored, false, nullptr);
    if (!id) return ERROR_FILE_NOT_FOUND;
  }
  // View flags choose a view, not rights, so they are stripped before the access check.
  const std::uint32_t rights = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  std::uint32_t granted = 0;
  // This check comes after the commit, so a key created here remains even when the rights asked
  // for are then refused.
  if (accessCheck(detail::storedSecurity(securityObject(*id)), currentToken(), rights, ObjectKind::Key, &granted) !=
      ERROR_SUCCESS) {
    return ERROR_ACCESS_DENIED;
  }
  auto state = std::make_shared<OpenKey>();
  state->store = from.store;
  state->id = *id;
  state->root = where.root;
  state->path = where.path;
  state->view32 = where.view32;
  state->granted = granted;
  *out = addHandle(std::move(state));
  return ERROR_SUCCESS;
}

[[nodiscard]] bool hasChildren(StateStore& store, std::int64_t id) {
  Statement query(store, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
  query.bind(1, id);
  return query.step() == SQLITE_ROW;
}

// Removes values first, then the key row, then its stored security. Both callers run it inside a
// transaction.
[[nodiscard]] bool removeKeyRow(StateStore& store, std::int64_t id) {
  Statement values(store, "DELETE FROM key_values WHERE key = ?");
  values.bind(1, id);
  Statement key(store, "DELETE FROM keys WHERE id = ?");
  key.bind(1, id);
  if (!values.run() || !key.run()) return false;
  return detail::forgetSecurity(securityObject(id));
}

// Finds the key `subKey` of `parent` names for a deletion.
[[nodiscard]] int locateForDelete(Access& from, std::wstring_view subKey, std::uint32_t viewFlags, std::int64_t* id) {
  Target where;
  if (const int status = target(*from.state, subKey, viewFlags, &where); status != ERROR_SUCCESS) return status;
  const std::vector<std::string> stored = storedPath(where.root, where.path, where.view32);
  // An empty stored path is the root itself, for example an empty sub-key below
  // HKEY_LOCAL_MACHINE. Roots are never deleted.
  if (stored.empty()) return ERROR_ACCESS_DENIED;  // a root
  std::optional<std::int64_t> found = locate(*from.store, *from.state, where, stored, false, nullptr);
  if (!found) return ERROR_FILE_NOT_FOUND;
  *id = *found;
  return ERROR_SUCCESS;
}

// A missing row reads as not undeletable.
[[nodiscard]] bool isUndeletable(StateStore& store, std::int64_t id) {
  Statement query(store, "SELECT undeletable FROM keys WHERE id = ?");
  query.bind(1, id);
  return query.step() == SQLITE_ROW && query.number(0) != 0;
}

struct KeyRow {
  std::int64_t id;
  bool undeletable;
};

// The keys directly below `id`, each with its mark, in one query.
[[nodiscard]] std::vector<KeyRow> childrenOf(StateStore& store, std::int64_t id) {
  std::vector<KeyRow> children;
  Statement query(store, "SELECT id, undeletable FROM keys WHERE parent = ?");
  query.bind(1, id);
  while (query.step() == SQLITE_ROW) children.push_back(KeyRow{query.number(0), query.number(1) != 0});
  return children;
}

// Deletes the tree below and at `id`; keys marked undeletable stay, with their ancestors.
// A user can nest keys under their own hive far deeper than the call stack could follow, so
// the keys being emptied are kept on a stack of their own.
[[nodiscard]] bool deleteTree(StateStore& store, std::int64_t id) {
  struct Level {
    KeyRow key;
    std::vector<KeyRow> children;
    size_t next = 0;
    bool all = true;  // every child so far was deleted
  };
  std::vector<Level> levels;
  // Levels are kept on an explicit stack, so the depth of the tree costs heap space, not
  // call-stack frames.
  levels.push_back(Level{KeyRow{id, isUndeletable(store, id)}, childrenOf(store, id)});
  for (;;) {
    Level& level = levels.back();
    // Descend into the next child before deciding on this key, so a key is only considered once
    // all its children have been.
    if (level.next < level.children.size()) {
      const KeyRow child = level.children[level.next++];
      levels.push_back(Level{child, childrenOf(store, child.id)});
      continue;
    }
    // A key is removed only when every child went and it is not marked. Example: A has children B
    // (marked) and C. C is removed, B stays, so A stays and the result is false.
    const bool deleted = level.all && !level.key.undeletable && removeKeyRow(store, level.key.id);
    levels.pop_back();
    if (levels.empty()) return deleted;
    // A kept child marks its parent as not fully emptied, which keeps every ancestor up to `id`.
    levels.back().all = deleted && levels.back().all;
  }
}

[[nodiscard]] std::uint32_t utf16LengthOf(const std::string& name) {
  return static_cast<std::uint32_t>(utf16Length(utf8ToWide(name)));
}

// Lowest byte first: 0x12345678 with 4 bytes gives 78 56 34 12.
[[nodiscard]] std::string littleEndian(std::uint64_t number, int bytes) {
  std::string data;
  for (int index = 0; index < bytes; ++index) data.push_back(static_cast<char>((number >> (8 * index)) & 0xFF));
  return data;
}

[[nodiscard]] std::uint64_t fromLittleEndian(std::string_view data) {
  std::uint64_t number = 0;
  // Reads from the last byte back, so the first byte ends up lowest.
  for (size_t index = data.size(); index > 0; --index) number = (number << 8) | static_cast<unsigned char>(data[index - 1]);
  return number;
}

}  // namespace

// UTF-16LE text followed by one 16-bit zero. `type` lets callers choose the string type with the
// same layout.
RegValue RegValue::string(std::wstring_view text, std::uint32_t type) {
  RegValue value{type, {}};
  value.data += wideToUtf16le(text);
  value.data.append(2, '\0');
  return value;
}

// Each string ends with its own zero and the list with one more: {"a","b"} gives 10 bytes. An
// empty list gives only the final 2.
RegValue RegValue::multiString(const std::vector<std::wstring>& texts) {
  RegValue value{REG_MULTI_SZ, {}};
  for (const std::wstring& text : texts) {
    value.data += wideToUtf16le(text);
    value.data.append(2, '\0');
  }
  value.data.append(2, '\0');
  return value;
}

RegValue RegValue::dword(std::uint32_t number) { return RegValue{REG_DWORD, littleEndian(number, 4)}; }
RegValue RegValue::qword(std::uint64_t number) { return RegValue{REG_QWORD, littleEndian(number, 8)}; }
RegValue RegValue::binary(std::string_view bytes, std::uint32_t type) { return RegValue{type, std::string(bytes)}; }

// Cuts at the first zero character, dropping the terminator and anything after it. Data without a
// zero is taken whole.
std::wstring RegValue::asString() const {
  std::wstring text = utf16leToWide(data);
  const size_t end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  return text;
}

// An empty string ends the list, so a member cannot be empty: "a", zero, zero, "b", zero yields
// only "a".
std::vector<std::wstring> RegValue::asMultiString() const {
  std::vector<std::wstring> texts;
  const std::wstring all = utf16leToWide(data);
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = std::min(all.find(L'\0', start), all.size());
    if (end == start) break;
    texts.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return texts;
}

// A wrong type or size gives 0, which cannot be told apart from a stored zero.
std::uint32_t RegValue::asDword() const {
  return type == REG_DWORD && data.size() == 4 ? static_cast<std::uint32_t>(fromLittleEndian(data)) : 0;
}

std::uint64_t RegValue::asQword() const { return type == REG_QWORD && data.size() == 8 ? fromLittleEndian(data) : 0; }

// SOFTWARE is redirected except for its Classes sub-key. Inside SOFTWARE, Classes only the listed
// sub-keys are redirected.
std::vector<RegistryRedirect> defaultRegistryRedirects() {
  return {
      RegistryRedirect{{L"SOFTWARE"}, {}, {L"Classes"}},
      RegistryRedirect{{L"SOFTWARE", L"Classes"}, {L"CLSID", L"Interface", L"DirectShow", L"Media Type", L"MediaFoundation"}, {}},
  };
}

int regOpenKey(RegKey parent, std::wstring_view subKey, std::uint32_t access, RegKey* out) {
  return openOrCreate(parent, subKey, access, out, false, nullptr);
}

int regCreateKey(RegKey parent, std::wstring_view subKey, std::uint32_t access, RegKey* out, bool* created) {
  return openOrCreate(parent, subKey, access, out, true, created);
}

int regCloseKey(RegKey key) {
  // Closing a root always succeeds and changes nothing. Closing an opened handle twice gives
  // ERROR_INVALID_HANDLE.
  if (isRoot(key)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> guard(handles().lock);
  return handles().open.erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

int regEnumKey(RegKey key, std::uint32_t index, std::wstring* name) {
  name->clear();
  Access on = reach(key, KEY_ENUMERATE_SUB_KEYS);
  if (on.status != ERROR_SUCCESS) return on.status;
  loadNames(*on.store, *on.state);
  // An index past the end gives ERROR_NO_MORE_ITEMS, which ends an enumeration counted up from 0.
  if (index >= on.state->subKeys.size()) return ERROR_NO_MORE_ITEMS;
  *name = utf8ToWide(on.state->subKeys[index]);
  return ERROR_SUCCESS;
}

int regEnumValue(RegKey key, std::uint32_t index, std::wstring* name, RegValue* value) {
  name->clear();
  *value = RegValue{};
  Access on = reach(key, KEY_QUERY_VALUE);
  if (on.status != ERROR_SUCCESS) return on.status;
  loadNames(*on.store, *on.state);
  if (index >= on.state->values.size()) return ERROR_NO_MORE_ITEMS;
  const std::wstring found = utf8ToWide(on.state->values[index]);
  // Reads the value through the same handle; the recursive store lock allows this nested reach().
  if (const int status = regQueryValue(key, found, value); status != ERROR_SUCCESS) return status;
  *name = found;
  return ERROR_SUCCESS;
}

int regQueryInfoKey(RegKey key, RegKeyInfo* info) {
  *info = RegKeyInfo{};
  Access on = reach(key, KEY_QUERY_VALUE);
  if (on.status != ERROR_SUCCESS) return on.status;
  loadNames(*on.store, *on.state);
  info->subKeys = static_cast<std::uint32_t>(on.state->subKeys.size());
  info->values = static_cast<std::uint32_t>(on.state->values.size());
  // Lengths are in UTF-16 units, with no terminator counted.
  for (const std::string& name : on.state->subKeys) info->maxSubKeyLength = std::max(info->maxSubKeyLength, utf16LengthOf(name));
  for (const std::string& name : on.state->values) info->maxValueNameLength = std::max(info->maxValueNameLength, utf16LengthOf(name));
  return ERROR_SUCCESS;
}

int regQueryValue(RegKey key, std::wstring_view name, RegValue* value) {
  *value = RegValue{};
  Access on = reach(key, KEY_QUERY_VALUE);
  if (on.status != ERROR_SUCCESS) return on.status;
  Statement query(*on.store, "SELECT type, data FROM key_values WHERE key = ? AND name = ?");
  query.bind(1, on.state->id).bind(2, wideToUtf8(name));
  if (query.step() != SQLITE_ROW) return ERROR_FILE_NOT_FOUND;
  *value = RegValue{static_cast<std::uint32_t>(query.number(0)), query.blob(1)};
  return ERROR_SUCCESS;
}

int regSetValue(RegKey key, std::wstring_view name, const RegValue& value) {
  Access on = reach(key, KEY_SET_VALUE);
  if (on.status != ERROR_SUCCESS) return on.status;
  const std::string stored = wideToUtf8(name);
  // An existing value keeps the case of its name, as the registry keeps it.
  Statement update(*on.store, "UPDATE key_values SET type = ?, data = ? WHERE key = ? AND name = ?");
  update.bind(1, std::int64_t{value.type}).bindBlob(2, value.data).bind(3, on.state->id).bind(4, stored);
  if (!update.run()) return ERROR_ACCESS_DENIED;
  // No updated row means there is no such value yet, so it is inserted with its name as given.
  if (sqlite3_changes(on.store->db()) == 0) {
    Statement insert(*on.store, "INSERT INTO key_values(key, name, type, data) VALUES (?, ?, ?, ?)");
    insert.bind(1, on.state->id).bind(2, stored).bind(3, std::int64_t{value.type}).bindBlob(4, value.data);
    if (!insert.run()) return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

int regDeleteValue(RegKey key, std::wstring_view name) {
  Access on = reach(key, KEY_SET_VALUE);
  if (on.status != ERROR_SUCCESS) return on.status;
  Statement remove(*on.store, "DELETE FROM key_values WHERE key = ? AND name = ?");
  remove.bind(1, on.state->id).bind(2, wideToUtf8(name));
  if (!remove.run()) return ERROR_ACCESS_DENIED;
  // One row removed is success; none means the value did not exist.
  return sqlite3_changes(on.store->db()) == 1 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

int regDeleteKey(RegKey parent, std::wstring_view subKey, std::uint32_t viewFlags) {
  Access from = reach(parent, 0);
  if (from.status != ERROR_SUCCESS) return from.status;
  detail::Transaction transaction(*from.store);
  // Without a transaction the check and the removal below could see different states, so the call
  // is refused.
  if (!transaction.begun()) return ERROR_ACCESS_DENIED;
  std::int64_t id = 0;
  if (const int status = locateForDelete(from, subKey, viewFlags, &id); status != ERROR_SUCCESS) {
    return status;
  }
  std::uint32_t granted = 0;
  // Only a leaf key is removed. A key with sub-keys, a marked key and a failed DELETE check all
  // give the same ERROR_ACCESS_DENIED.
  if (hasChildren(*from.store, id) || isUndeletable(*from.store, id) ||
      accessCheck(detail::storedSecurity(securityObject(id)), currentToken(), DELETE, ObjectKind::Key, &granted) !=
          ERROR_SUCCESS) {
    return ERROR_ACCESS_DENIED;
  }
  if (!removeKeyRow(*from.store, id) || !transaction.commit()) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

int regGetKeySecurity(RegKey key, std::uint32_t info, SecurityDescriptor* out) {
  *out = SecurityDescriptor{};
  Access on = reach(key, READ_CONTROL);
  if (on.status != ERROR_SUCCESS) return on.status;
  *out = detail::selectSecurity(detail::storedSecurity(securityObject(on.state->id)), info);
  return ERROR_SUCCESS;
}

int regSetKeySecurity(RegKey key, std::uint32_t info, const SecurityDescriptor& descriptor) {
  std::uint32_t needed = 0;
  // Owner and group need WRITE_OWNER and the DACL needs WRITE_DAC. Other bits of `info` add no
  // right here.
  if (info & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) needed |= WRITE_OWNER;
  if (info & DACL_SECURITY_INFORMATION) needed |= WRITE_DAC;
  Access on = reach(key, needed);
  if (on.status != ERROR_SUCCESS) return on.status;
  return detail::applySecurity(securityObject(on.state->id), info, descriptor, ObjectKind::Key, false);
}

int regKeyPath(RegKey key, std::wstring* path) {
  path->clear();
  Access on = reach(key, 0);
  if (on.status != ERROR_SUCCESS) return on.status;
  std::string text = on.state->root;
  // Reports the stored path with redirection applied: SOFTWARE, A opened in the 32-bit view reads
  // HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\A.
  for (const std::string& part : storedPath(on.state->root, on.state->path, on.state->view32)) text += "\\" + part;
  *path = utf8ToWide(text);
  return ERROR_SUCCESS;
}

int regSetUndeletable(RegKey parent, std::wstring_view subKey, std::uint32_t viewFlags, bool undeletable) {
  Access from = reach(parent, 0);
  if (from.status != ERROR_SUCCESS) return from.status;
  std::int64_t id = 0;
  // Locates the key as a delete would, so roots cannot be marked. The update below runs without a
  // transaction.
  if (const int status = locateForDelete(from, subKey, viewFlags, &id); status != ERROR_SUCCESS) {
    return status;
  }
  Statement update(*from.store, "UPDATE keys SET undeletable = ? WHERE id = ?");
  update.bind(1, std::int64_t{undeletable ? 1 : 0}).bind(2, id);
  return update.run() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

int regIsUndeletable(RegKey key, bool* undeletable) {
  *undeletable = false;
  Access on = reach(key, 0);
  if (on.status != ERROR_SUCCESS) return on.status;
  *undeletable = isUndeletable(*on.store, on.state->id);
  return ERROR_SUCCESS;
}

namespace detail {

// No right is checked on the keys deleted; only undeletable marks stop them.
int regDeleteTreeAsService(RegKey parent, std::wstring_view subKey, std::uint32_t viewFlags) {
  Access from = reach(parent, 0);
  if (from.status != ERROR_SUCCESS) return from.status;
  Transaction transaction(*from.store);
  if (!transaction.begun()) return ERROR_ACCESS_DENIED;
  std::int64_t id = 0;
  if (const int status = locateForDelete(from, subKey, viewFlags, &id); status != ERROR_SUCCESS) {
    return status;
  }
  const bool all = deleteTree(*from.store, id);
  // What was deleted is committed even when some keys stayed. In that case the result is
  // ERROR_ACCESS_DENIED.
  if (!transaction.commit()) return ERROR_ACCESS_DENIED;
  return all ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace detail
}  // namespace winplat
