/*
 * Tests for the registry layer: case-insensitive names that keep their first spelling, sorted
 * enumeration, changes seen through other handles and other processes, refused changes when a
 * store file is reported full, rules for deleting keys and for malformed or too-deep paths, the
 * cost of reaching a key from its parent, 32-bit view redirection, the current user's hive, handle
 * rights, access lists and inheritance, and the bytes of typed values. The fixture constructs a
 * Windows ImageBuilder for each test. Most tests import keys as registry text, then open them
 * through the Key helper, which closes each handle at scope end. subKeys lists a key's children by
 * enumerating until the first non-success status.
 */
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/image/MachineConfig.h"
#include "platform/win/StateStore.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/registry/RegistryText.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;

// Opens a key or fails the test; closes it at the end of the scope.
class Key {
 public:
  // The open status is kept rather than asserted, so a test can expect a failure through status();
  // key_ stays 0 unless the open hands back a handle.
  Key(RegKey parent, std::wstring_view path, std::uint32_t access = KEY_ALL_ACCESS) {
    status_ = regOpenKey(parent, path, access, &key_);
  }
  // Only a nonzero handle is closed. The close must succeed even when the key was deleted
  // meanwhile, as the Locked test relies on.
  ~Key() {
    if (key_ != 0) {
      EXPECT_EQ(regCloseKey(key_), ERROR_SUCCESS);
    }
  }
  // Copying is deleted so each handle is closed exactly once, by its one owner.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  RegKey get() const { return key_; }
  int status() const { return status_; }

 private:
  RegKey key_ = 0;
  int status_ = 0;
};

// Asks for index 0, 1, 2 and so on, and stops at the first status other than ERROR_SUCCESS. A
// handle without enumerate rights therefore yields an empty list, with ERROR_ACCESS_DENIED in
// endStatus.
std::vector<std::wstring> subKeys(RegKey key, int* endStatus = nullptr) {
  std::vector<std::wstring> names;
  std::wstring name;
  std::uint32_t index = 0;
  int status;
  while ((status = regEnumKey(key, index++, &name)) == ERROR_SUCCESS) names.push_back(name);
  // The status that ended the loop is reported only on request; a normal end is
  // ERROR_NO_MORE_ITEMS.
  if (endStatus != nullptr) *endStatus = status;
  return names;
}

// Keys below HKLM\SYSTEM, which both views share, unless a test is about the views.
class RegistryTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture per test, so each test constructs its own Windows image.
  RegistryTest() : image_(ImageBuilder::Os::Windows) {}
  ImageBuilder image_;
};

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirCase) {
  testing_support::importRegText(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\Korvo\\Skyvault]\n"
      "\"Version\"=\"1.0\"\n");
  // Every component is spelled in a case different from the imported one; the open must still find
  // the key.
  Key key(HKEY_LOCAL_MACHINE, L"system\\KORVO\\skyVAULT");
  ASSERT_EQ(key.status(), ERROR_SUCCESS);
  RegValue value;
  // The value name is matched without case too.
  ASSERT_EQ(regQueryValue(key.get(), L"VERSION", &value), ERROR_SUCCESS);
  EXPECT_EQ(value.asString(), L"1.0");
  // Writing under another case replaces the value and keeps its first name.
  ASSERT_EQ(regSetValue(key.get(), L"version", RegValue::string(L"2.0")), ERROR_SUCCESS);
  std::wstring name;
  // Enumeration reports the name as first written ("Version"), not the spelling of the later
  // write.
  ASSERT_EQ(regEnumValue(key.get(), 0, &name, &value), ERROR_SUCCESS);
  EXPECT_EQ(name, L"Version");
  EXPECT_EQ(value.asString(), L"2.0");
  // Only one value exists, so the write under "version" replaced the value instead of adding a
  // second one.
  EXPECT_EQ(regEnumValue(key.get(), 1, &name, &value), ERROR_NO_MORE_ITEMS);
  // Creating under another case opens the existing key.
  RegKey again = 0;
  // Starts as true so the check below fails if regCreateKey never writes the flag.
  bool created = true;
  ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\korvo\\SKYVAULT", KEY_READ, &again, &created), ERROR_SUCCESS);
  EXPECT_FALSE(created);
  EXPECT_EQ(regCloseKey(again), ERROR_SUCCESS);
  Key parent(HKEY_LOCAL_MACHINE, L"SYSTEM\\Korvo");
  // The parent still has one child, listed under its imported case.
  EXPECT_EQ(subKeys(parent.get()), std::vector<std::wstring>{L"Skyvault"});
}

TEST_F(RegistryTest, EnumerationIsSortedWithoutCaseAndEndsWith259) {
  testing_support::importRegText(
      "[HKLM\\SYSTEM\\Order\\beta]\n[HKLM\\SYSTEM\\Order\\Delta]\n[HKLM\\SYSTEM\\Order\\alpha]\n"
      "[HKLM\\SYSTEM\\Order\\Charlie]\n[HKLM\\SYSTEM\\Order\\\xC3\x89\x63ole]\n[HKLM\\SYSTEM\\Order\\\xC3\xA9t\xC3\xA9]\n");
  Key key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Order", KEY_READ);
  int end = 0;
  EXPECT_EQ(subKeys(key.get(), &end),
            (std::vector<std::wstring>{L"alpha", L"beta", L"Charlie", L"Delta", L"\u00C9cole", L"\u00E9t\u00E9"}));
  EXPECT_EQ(end, ERROR_NO_MORE_ITEMS);
  std::wstring name;
  // An index far past the end gives the same end status as the first missing index.
  EXPECT_EQ(regEnumKey(key.get(), 1000, &name), ERROR_NO_MORE_ITEMS);
  RegKeyInfo info;
  ASSERT_EQ(regQueryInfoKey(key.get(), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.subKeys, 6u);
  // The longest child name is "Charlie", 7 characters long.
  EXPECT_EQ(info.maxSubKeyLength, 7u);
}

TEST_F(RegistryTest, EnumerationSeesChangesMadeThroughOtherHandles) {
  testing_support::importRegText("[HKLM\\SYSTEM\\List\\b]\n");
  // The reader handle is opened before the changes and is never reopened.
  Key reader(HKEY_LOCAL_MACHINE, L"SYSTEM\\List", KEY_READ);
  EXPECT_EQ(subKeys(reader.get()), std::vector<std::wstring>{L"b"});
  RegKey added = 0;
  ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\List\\A", KEY_ALL_ACCESS, &added), ERROR_SUCCESS);
  EXPECT_EQ(regCloseKey(added), ERROR_SUCCESS);
  // A key created through another handle shows up at once and sorts before "b" without regard to
  // case.
  EXPECT_EQ(subKeys(reader.get()), (std::vector<std::wstring>{L"A", L"b"}));
  // The delete goes through a path from the root, not through the reader handle.
  ASSERT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\List\\b"), ERROR_SUCCESS);
  EXPECT_EQ(subKeys(reader.get()), std::vector<std::wstring>{L"A"});
}

TEST_F(RegistryTest, ChangesOfAnotherProcessReachOpenHandles) {
  testing_support::importRegText("[HKLM\\SYSTEM\\Shared\\Leaf]\n[HKLM\\SYSTEM\\Shared\\Other]\n");
  Key shared(HKEY_LOCAL_MACHINE, L"SYSTEM\\Shared", KEY_READ);
  Key leaf(HKEY_LOCAL_MACHINE, L"SYSTEM\\Shared\\Leaf", KEY_READ);
  EXPECT_EQ(subKeys(shared.get()), (std::vector<std::wstring>{L"Leaf", L"Other"}));
  testing_support::ProgramOptions options;
  options.imageRoot = image_.root();
  const testing_support::ProgramRun run = testing_support::runProgram(
      testing_support::buildPath(REGISTRY_CHILD), {"delete", "SYSTEM\\Shared\\leaf"}, options);
  // The child's exit code is the registry status of its command; its standard error is printed if
  // the status differs.
  ASSERT_EQ(run.exitCode, ERROR_SUCCESS) << run.standardError;
  // Handles opened in this process see the other process's delete without being reopened.
  EXPECT_EQ(subKeys(shared.get()), std::vector<std::wstring>{L"Other"});
  std::wstring name;
  // The handle on the deleted key reports ERROR_KEY_DELETED rather than an empty list.
  EXPECT_EQ(regEnumKey(leaf.get(), 0, &name), ERROR_KEY_DELETED);
}

// A store on a full disk, as its hook makes it for a program and the programs it starts:
// keys open and read as before, and a change fails and leaves the store as it was. A key's
// access list lives in the security store: a key is neither made without what it inherits
// (it would stand open to everyone) nor deleted while its list cannot go with it.
TEST_F(RegistryTest, AStoreOnAFullDiskReadsButKeepsEveryKey) {
  testing_support::importRegText("[HKLM\\SYSTEM\\Full\\Read]\n[HKLM\\SYSTEM\\Full\\Kept]\n[HKLM\\SYSTEM\\Full\\Gone]\n"
                                 "[HKLM\\SYSTEM\\Full\\Guarded]\n");
  {
    // Guarded is given an access list of its own, Everyone with full access passed down to
    // sub-keys. This is why a full security store blocks its delete below, but not the delete of
    // Gone. The scope closes the handle before any child runs.
    Key guarded(HKEY_LOCAL_MACHINE, L"SYSTEM\\Full\\Guarded", READ_CONTROL | WRITE_DAC);
    const Acl everyone{Ace{AceType::Allow, kSidEveryone, KEY_ALL_ACCESS, CONTAINER_INHERIT_ACE}};
    ASSERT_EQ(regSetKeySecurity(guarded.get(), DACL_SECURITY_INFORMATION, SecurityDescriptor{{}, {}, everyone, false}),
              ERROR_SUCCESS);
  }
  // For each case: the store files the child is told are full (comma separated), the child's
  // command and key, its expected exit status, and whether the key exists afterwards.
  const struct {
    std::string fullFiles;
    std::string command;
    std::string key;
    int status;
    bool stays;
  } cases[] = {
      {"registry.sqlite", "open", "SYSTEM\\Full\\Read", ERROR_SUCCESS, true},
      {"registry.sqlite", "delete", "SYSTEM\\Full\\Kept", ERROR_ACCESS_DENIED, true},
      {"installer.sqlite,registry.sqlite", "delete", "SYSTEM\\Full\\Kept", ERROR_ACCESS_DENIED, true},
      // Nothing to write: the answer is the registry's own.
      {"registry.sqlite", "delete", "SYSTEM\\Full\\Missing", ERROR_FILE_NOT_FOUND, false},
      // Another store's disk is full, or a name that only begins like the registry's.
      {"registry.sqlite-wal,security.sqlite", "delete", "SYSTEM\\Full\\Gone", ERROR_SUCCESS, false},
      {"security.sqlite", "delete", "SYSTEM\\Full\\Guarded", ERROR_ACCESS_DENIED, true},
      {"security.sqlite", "create", "SYSTEM\\Full\\Guarded\\Child", ERROR_ACCESS_DENIED, false},
  };
  for (const auto& c : cases) {
    testing_support::ProgramOptions options;
    options.imageRoot = image_.root();
    // Only the child run gets this variable; this process writes normally, so the check below sees
    // the store the child left behind.
    options.environment["MACHINE_FULL_STATE_FILES"] = c.fullFiles;
    const testing_support::ProgramRun run =
        testing_support::runProgram(testing_support::buildPath(REGISTRY_CHILD), {c.command, c.key}, options);
    EXPECT_EQ(run.exitCode, c.status) << c.fullFiles << " " << c.command << " " << c.key << run.standardError;
    // For a create case, "stays" means the new key exists afterwards. The Child create is expected
    // to leave nothing behind.
    EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, utf8ToWide(c.key), KEY_READ).status(), c.stays ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND)
        << c.fullFiles << " " << c.key;
  }
}

TEST_F(RegistryTest, KeyWithSubKeysIsNotDeletedAndHandlesOnDeletedKeysFail) {
  testing_support::importRegText("[HKLM\\SYSTEM\\Tree\\Leaf]\n\"v\"=dword:00000001\n");
  Key tree(HKEY_LOCAL_MACHINE, L"SYSTEM\\Tree");
  Key leaf(HKEY_LOCAL_MACHINE, L"SYSTEM\\Tree\\Leaf");
  // A key that still has sub-keys is refused, not deleted with its tree.
  EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Tree"), ERROR_ACCESS_DENIED);
  // The refused delete left the key in place.
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Tree").status(), ERROR_SUCCESS);

  // A delete relative to an open parent handle.
  ASSERT_EQ(regDeleteKey(tree.get(), L"Leaf"), ERROR_SUCCESS);
  // A second delete of the same name finds nothing.
  EXPECT_EQ(regDeleteKey(tree.get(), L"Leaf"), ERROR_FILE_NOT_FOUND);
  RegValue value;
  std::wstring name;
  RegKey child = 0;
  // Each operation on the handle that was opened before the delete reports the deletion.
  EXPECT_EQ(regQueryValue(leaf.get(), L"v", &value), ERROR_KEY_DELETED);
  EXPECT_EQ(regSetValue(leaf.get(), L"v", RegValue::dword(2)), ERROR_KEY_DELETED);
  EXPECT_EQ(regEnumKey(leaf.get(), 0, &name), ERROR_KEY_DELETED);
  EXPECT_EQ(regCreateKey(leaf.get(), L"Again", KEY_ALL_ACCESS, &child), ERROR_KEY_DELETED);
  // A key made later under the same name is a new key; the old handle stays dead.
  ASSERT_EQ(regCreateKey(tree.get(), L"Leaf", KEY_ALL_ACCESS, &child), ERROR_SUCCESS);
  EXPECT_EQ(regCloseKey(child), ERROR_SUCCESS);
  EXPECT_EQ(regQueryValue(leaf.get(), L"v", &value), ERROR_KEY_DELETED);
  // One past a live handle value is expected to name no open handle.
  EXPECT_EQ(regCloseKey(leaf.get() + 1), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, UndeletableAndRootKeysStay) {
  // The "!undeletable" line marks the imported key so that deleting it is refused.
  testing_support::importRegText("[HKLM\\SYSTEM\\Stuck]\n!undeletable\n");
  EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Stuck"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Stuck").status(), ERROR_SUCCESS);
  // An empty path names the root key itself, and roots are never deleted.
  EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(regDeleteKey(HKEY_USERS, L""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, MalformedPathsAreRefusedAndNeverMeanTheParent) {
  testing_support::importRegText("[HKLM\\SYSTEM\\Parent]\n");
  // A trailing separator, a doubled separator, a leading separator, and one component of 256
  // characters.
  const std::wstring paths[] = {L"SYSTEM\\Parent\\", L"SYSTEM\\\\Parent", L"\\SYSTEM\\Parent",
                                std::wstring(L"SYSTEM\\") + std::wstring(256, L'x')};
  for (const std::wstring& path : paths) {
    // Narrowing each wchar_t to char keeps these ASCII paths readable in the trace.
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    RegKey key = 0;
    EXPECT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ, &key), ERROR_BAD_PATHNAME);
    // A refused open leaves the handle at 0.
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, path), ERROR_BAD_PATHNAME);
  }
  // None of the malformed paths was trimmed into Parent, and none was created as Missing.
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Parent").status(), ERROR_SUCCESS);
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Missing").status(), ERROR_FILE_NOT_FOUND);
  // A slash belongs to the name (MIME type keys), it never separates keys.
  RegKey mime = 0;
  // A name containing '/' creates a single child of Parent.
  ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Parent\\application/x-girdlon-url", KEY_ALL_ACCESS, &mime),
            ERROR_SUCCESS);
  EXPECT_EQ(regCloseKey(mime), ERROR_SUCCESS);
  Key parent(HKEY_LOCAL_MACHINE, L"SYSTEM\\Parent", KEY_READ);
  EXPECT_EQ(subKeys(parent.get()), std::vector<std::wstring>{L"application/x-girdlon-url"});
}

// A tree is at most 512 levels deep, counted below HKEY_LOCAL_MACHINE or HKEY_USERS as stored.
TEST_F(RegistryTest, NoKeyIsCreatedDeeperThan512Levels) {
  std::wstring path = L"SYSTEM";
  // SYSTEM is level 1 and the loop adds levels 2 through 511, so this path is 511 levels deep.
  for (int level = 2; level <= 511; ++level) path += L"\\k";
  RegKey parent = 0;
  ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
  RegKey key = 0;
  // One more level makes 512, the deepest allowed.
  ASSERT_EQ(regCreateKey(parent, L"k", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
  // Two more levels would make 513, so the whole path is refused.
  EXPECT_EQ(regCreateKey(parent, L"k\\k", KEY_ALL_ACCESS, &key), ERROR_BAD_PATHNAME);
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, path + L"\\k\\k", KEY_ALL_ACCESS, &key), ERROR_BAD_PATHNAME);
  // The 512th key has no children, so the refused create left no partial 513th level behind.
  EXPECT_EQ(subKeys(Key(parent, L"k", KEY_READ).get()), std::vector<std::wstring>{});
  EXPECT_EQ(regCloseKey(parent), ERROR_SUCCESS);
  // In the 32-bit view WOW6432Node is a level of its own.
  std::wstring software = L"SOFTWARE";
  // Again 511 levels, this time under SOFTWARE.
  for (int level = 2; level <= 511; ++level) software += L"\\k";
  EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, software, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
  EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
  // In the 32-bit view the same path is stored under SOFTWARE\WOW6432Node, so it is 512 levels
  // deep and still allowed.
  EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, software, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
  EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
  // One more level would be 513 in the 32-bit view, though only 512 in the 64-bit one.
  EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, software + L"\\k", KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key),
            ERROR_BAD_PATHNAME);
}

// The statements the registry runs on its store while `work` runs, counted by SQLite's trace.
int statementsDuring(const std::function<void()>& work) {
  // Returns -1 when the store cannot be opened.
  detail::StateStore* store = detail::StateStore::open("registry.sqlite", "");
  if (store == nullptr) return -1;
  int count = 0;
  // A lambda without captures converts to the plain function pointer that sqlite3_trace_v2 takes.
  // The count arrives through the context pointer.
  const auto counter = [](unsigned, void* context, void*, void*) -> int {
    ++*static_cast<int*>(context);
    return 0;
  };
  sqlite3_trace_v2(store->db(), SQLITE_TRACE_STMT, counter, &count);
  work();
  // The trace is removed before count leaves scope, so no later statement writes through a pointer
  // to a dead stack slot.
  sqlite3_trace_v2(store->db(), 0, nullptr, nullptr);
  return count;
}

// Walking a deep tree down from handle to handle and deleting it bottom-up, as a tree delete
// does, costs the same at every level: the whole walk is linear in the number of keys.
TEST_F(RegistryTest, ReachingAKeyFromItsParentCostsTheSameAtEveryLevel) {
  constexpr int kLevels = 100;
  // The second top sits under SOFTWARE, which the default view redirects on a 64-bit machine, so
  // the walk is also measured through a redirected path.
  for (const std::wstring& top : {std::wstring(L"SYSTEM\\Deep"), std::wstring(L"SOFTWARE\\Korvo\\Deep")}) {
    SCOPED_TRACE(std::string(top.begin(), top.end()));
    std::wstring path = top;
    for (int level = 1; level <= kLevels; ++level) path += L"\\k";
    RegKey made = 0;
    ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, &made), ERROR_SUCCESS);
    EXPECT_EQ(regCloseKey(made), ERROR_SUCCESS);

    // handles[0] holds the top key and handles[i] the key i levels below it.
    std::vector<RegKey> handles(kLevels + 1, 0);
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, top, KEY_ALL_ACCESS, &handles[0]), ERROR_SUCCESS);
    std::vector<int> opening(kLevels + 1, 0);
    for (int level = 1; level <= kLevels; ++level) {
      // Only the single open of "k" from its parent's handle is counted.
      opening[level] = statementsDuring([&] {
        EXPECT_EQ(regOpenKey(handles[level - 1], L"k", KEY_ALL_ACCESS, &handles[level]), ERROR_SUCCESS);
      });
      ASSERT_NE(handles[level], 0u) << level;
    }
    std::vector<int> deleting(kLevels + 1, 0);
    for (int level = kLevels; level >= 1; --level) {
      // Each key's own handle is closed and its child already deleted before the key itself goes,
      // because a key with sub-keys is refused.
      EXPECT_EQ(regCloseKey(handles[level]), ERROR_SUCCESS);
      deleting[level] = statementsDuring([&] { EXPECT_EQ(regDeleteKey(handles[level - 1], L"k"), ERROR_SUCCESS); });
    }
    EXPECT_EQ(regCloseKey(handles[0]), ERROR_SUCCESS);
    // Equal counts at depth 10 and depth 90 show that reaching a key does not walk up from its
    // parent towards the root.
    EXPECT_EQ(opening[kLevels - 10], opening[10]);
    EXPECT_EQ(deleting[kLevels - 10], deleting[10]);
    EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, top + L"\\k").status(), ERROR_FILE_NOT_FOUND);
  }
}

// No machine config is set here; the ThirtyTwoBitMachine test switches 64bit off, so this test
// expects the 64-bit default.
TEST_F(RegistryTest, ThirtyTwoBitViewIsRedirectedOnASixtyFourBitMachine) {
  struct Case {
    std::wstring path;
    std::string stored;
  };
  // Plain SOFTWARE keys are moved under WOW6432Node, .kvx under Classes stays shared, CLSID and
  // Media Type go to Classes\WOW6432Node, an explicit WOW6432Node is not doubled, and SYSTEM is
  // never redirected.
  const Case cases[] = {
      {L"SOFTWARE\\Korvo", "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Korvo"},
      {L"SOFTWARE\\Classes\\.kvx", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.kvx"},
      {L"SOFTWARE\\Classes\\CLSID\\{1}", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\WOW6432Node\\CLSID\\{1}"},
      {L"SOFTWARE\\Classes\\Media Type\\x", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\WOW6432Node\\Media Type\\x"},
      {L"SOFTWARE\\WOW6432Node\\Own", "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Own"},
      {L"SYSTEM\\Setup", "HKEY_LOCAL_MACHINE\\SYSTEM\\Setup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    RegKey key = 0;
    ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, c.path, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    std::wstring stored;
    // regKeyPath gives the path as stored, after redirection.
    ASSERT_EQ(regKeyPath(key, &stored), ERROR_SUCCESS);
    EXPECT_EQ(stored, std::wstring(c.stored.begin(), c.stored.end()));
    EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
    // The export shows the key at the stored place, with only its header since it has no values.
    EXPECT_EQ(testing_support::exportRegText(c.stored), "[" + c.stored + "]\n");
  }
  // The same names through HKEY_CLASSES_ROOT and with explicit views.
  EXPECT_EQ(Key(HKEY_CLASSES_ROOT, L"CLSID\\{1}", KEY_READ).status(), ERROR_SUCCESS);
  EXPECT_EQ(Key(HKEY_CLASSES_ROOT, L"CLSID\\{1}", KEY_READ | KEY_WOW64_64KEY).status(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvo", KEY_READ | KEY_WOW64_64KEY).status(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvo", KEY_READ | KEY_WOW64_32KEY).status(), ERROR_SUCCESS);
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\.kvx", KEY_READ | KEY_WOW64_64KEY).status(), ERROR_SUCCESS);
  // A handle opened in the 64-bit view resolves its sub-keys in that view.
  Key software(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_READ | KEY_WOW64_64KEY);
  // A handle opened in the 64-bit view resolves relative paths without redirection, so reaching
  // the key requires WOW6432Node in the path.
  EXPECT_EQ(Key(software.get(), L"WOW6432Node\\Korvo", KEY_READ).status(), ERROR_SUCCESS);
  EXPECT_EQ(Key(software.get(), L"Korvo", KEY_READ).status(), ERROR_FILE_NOT_FOUND);
  // regDeleteKey takes the view as its third argument; only the 32-bit view finds the key.
  EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvo", KEY_WOW64_64KEY), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvo", KEY_WOW64_32KEY), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ThirtyTwoBitMachineHasOneView) {
  image_.setConfig("machine", "64bit", "0");
  // The config change only takes effect once the machine config is reloaded.
  machine::reloadMachineConfig();
  RegKey key = 0;
  ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvo", KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
  std::wstring stored;
  ASSERT_EQ(regKeyPath(key, &stored), ERROR_SUCCESS);
  // With one view, the 32-bit flag adds no WOW6432Node.
  EXPECT_EQ(stored, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvo");
  EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
  // The 64-bit flag finds the same key.
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Korvo", KEY_READ | KEY_WOW64_64KEY).status(), ERROR_SUCCESS);
}

TEST_F(RegistryTest, CurrentUserIsTheTokenUsersHive) {
  // regCreateKey on HKEY_CURRENT_USER then lands under this token's SID.
  ASSERT_EQ(setCurrentToken(Token{"S-1-5-21-7-7-7-1002", true}), ERROR_SUCCESS);
  RegKey key = 0;
  ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, L"Software\\Korvo", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(Key(HKEY_USERS, L"S-1-5-21-7-7-7-1002\\Software\\Korvo", KEY_READ).status(), ERROR_SUCCESS);
}

TEST_F(RegistryTest, HandlesGrantOnlyWhatTheyWereOpenedWith) {
  testing_support::importRegText("[HKLM\\SYSTEM\\Rights\\Child]\n\"v\"=\"x\"\n");
  // Rights come from the mask the handle was opened with, even though the key's access list would
  // allow more.
  Key values(HKEY_LOCAL_MACHINE, L"SYSTEM\\Rights", KEY_QUERY_VALUE);
  std::wstring name;
  // A query-only handle can neither enumerate nor set values.
  EXPECT_EQ(regEnumKey(values.get(), 0, &name), ERROR_ACCESS_DENIED);
  EXPECT_EQ(regSetValue(values.get(), L"v", RegValue::string(L"y")), ERROR_ACCESS_DENIED);
  Key listing(HKEY_LOCAL_MACHINE, L"SYSTEM\\Rights", KEY_ENUMERATE_SUB_KEYS);
  RegValue value;
  // The enumerate-only handle lists sub-keys but cannot read or delete values.
  EXPECT_EQ(regEnumKey(listing.get(), 0, &name), ERROR_SUCCESS);
  EXPECT_EQ(regQueryValue(listing.get(), L"v", &value), ERROR_ACCESS_DENIED);
  EXPECT_EQ(regDeleteValue(listing.get(), L"v"), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, AccessListOfAKeyDecidesOpenAndDelete) {
  testing_support::importRegText("[HKLM\\SYSTEM\\Locked]\n");
  Key key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Locked", READ_CONTROL | WRITE_DAC);
  ASSERT_EQ(key.status(), ERROR_SUCCESS);
  Acl acl;
  // With no old list, setEntriesInAcl builds a new list with one entry: read access for Users.
  ASSERT_EQ(setEntriesInAcl({ExplicitAccess{kSidUsers, TrusteeKind::WellKnownGroup, GENERIC_READ, AccessMode::Set, 0}},
                            nullptr, &acl),
            ERROR_SUCCESS);
  ASSERT_EQ(regSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, SecurityDescriptor{{}, {}, acl, false}),
            ERROR_SUCCESS);
  // A read open is granted; full access and delete are not.
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Locked", KEY_READ).status(), ERROR_SUCCESS);
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Locked", KEY_ALL_ACCESS).status(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Locked"), ERROR_ACCESS_DENIED);

  // The repair Windows tools do: take ownership, then give Administrators full access.
  Key owner(HKEY_LOCAL_MACHINE, L"SYSTEM\\Locked", READ_CONTROL | WRITE_OWNER);
  ASSERT_EQ(owner.status(), ERROR_SUCCESS);
  // Only the owner is set; the empty group and list parts are not written.
  ASSERT_EQ(regSetKeySecurity(owner.get(), OWNER_SECURITY_INFORMATION, SecurityDescriptor{kSidAdministrators, {}, {}, false}),
            ERROR_SUCCESS);
  Key dac(HKEY_LOCAL_MACHINE, L"SYSTEM\\Locked", READ_CONTROL | WRITE_DAC);
  SecurityDescriptor current;
  // The current list is read and merged with a full-access entry for Administrators, so the Users
  // entry is kept.
  ASSERT_EQ(regGetKeySecurity(dac.get(), DACL_SECURITY_INFORMATION, &current), ERROR_SUCCESS);
  ASSERT_TRUE(current.dacl.has_value());
  Acl repaired;
  ASSERT_EQ(setEntriesInAcl({ExplicitAccess{kSidAdministrators, TrusteeKind::WellKnownGroup, GENERIC_ALL, AccessMode::Set,
                                            SUB_CONTAINERS_AND_OBJECTS_INHERIT}},
                            &*current.dacl, &repaired),
            ERROR_SUCCESS);
  ASSERT_EQ(regSetKeySecurity(dac.get(), DACL_SECURITY_INFORMATION, SecurityDescriptor{{}, {}, repaired, false}),
            ERROR_SUCCESS);
  EXPECT_EQ(regDeleteKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Locked"), ERROR_SUCCESS);
  // The handle was opened before the delete, so it now reports the deletion.
  EXPECT_EQ(regGetKeySecurity(dac.get(), DACL_SECURITY_INFORMATION, &current), ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, NewKeysInheritWhatTheirParentPassesOn) {
  testing_support::importRegText("[HKLM\\SYSTEM\\Guarded]\n");
  Acl acl;
  // Administrators get full access passed to every level; Users get read passed one level only;
  // CREATOR OWNER gets full access passed on; Everyone gets set-value on this key alone.
  ASSERT_EQ(setEntriesInAcl(
                {ExplicitAccess{kSidAdministrators, TrusteeKind::WellKnownGroup, GENERIC_ALL, AccessMode::Set,
                                SUB_CONTAINERS_AND_OBJECTS_INHERIT},
                 ExplicitAccess{kSidUsers, TrusteeKind::WellKnownGroup, GENERIC_READ, AccessMode::Set,
                                CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE},
                 ExplicitAccess{kSidCreatorOwner, TrusteeKind::User, GENERIC_ALL, AccessMode::Set,
                                SUB_CONTAINERS_AND_OBJECTS_INHERIT},
                 ExplicitAccess{kSidEveryone, TrusteeKind::WellKnownGroup, KEY_SET_VALUE, AccessMode::Set, 0}},
                nullptr, &acl),
            ERROR_SUCCESS);
  {
    Key guarded(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded", WRITE_DAC);
    ASSERT_EQ(regSetKeySecurity(guarded.get(), DACL_SECURITY_INFORMATION, SecurityDescriptor{{}, {}, acl, false}),
              ERROR_SUCCESS);
  }
  RegKey made = 0;
  // A single create makes both Child and Grand.
  ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded\\Child\\Grand", KEY_ALL_ACCESS, &made), ERROR_SUCCESS);
  EXPECT_EQ(regCloseKey(made), ERROR_SUCCESS);
  // Entries that pass on keep their inheritance flags and are also marked as inherited.
  constexpr std::uint32_t kPassedOn = SUB_CONTAINERS_AND_OBJECTS_INHERIT | INHERITED_ACE;
  // The CREATOR OWNER entry comes down as inherit-only, applying to nothing until it reaches a
  // newer key.
  const Ace creatorOwner{AceType::Allow, kSidCreatorOwner, GENERIC_ALL, kPassedOn | INHERIT_ONLY_ACE};
  // Its effect on the new key is an entry for the actual owner, Administrators per the owner check
  // below, marked inherited but without flags to pass on.
  const Ace ownerRights{AceType::Allow, kSidAdministrators, GENERIC_ALL, INHERITED_ACE};
  const Ace administrators{AceType::Allow, kSidAdministrators, GENERIC_ALL, kPassedOn};
  SecurityDescriptor read;
  {
    Key child(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded\\Child", READ_CONTROL);
    ASSERT_EQ(regGetKeySecurity(child.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &read), ERROR_SUCCESS);
    EXPECT_EQ(read.owner, kSidAdministrators);
    // Entries keep the parent's order, and the CREATOR OWNER entry becomes the owner's entry
    // followed by the inherit-only entry. The Users entry arrives without flags because of
    // NO_PROPAGATE_INHERIT_ACE.
    EXPECT_EQ(read.dacl, (Acl{administrators, Ace{AceType::Allow, kSidUsers, GENERIC_READ, INHERITED_ACE}, ownerRights,
                              creatorOwner}));
  }
  {
    // The Users entry stopped one level down; the one for Everyone never passed on.
    Key grand(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded\\Child\\Grand", READ_CONTROL);
    ASSERT_EQ(regGetKeySecurity(grand.get(), DACL_SECURITY_INFORMATION, &read), ERROR_SUCCESS);
    EXPECT_EQ(read.dacl, (Acl{administrators, ownerRights, creatorOwner}));
  }
  ASSERT_EQ(setCurrentToken(Token{"S-1-5-21-7-7-7-1002", false}), ERROR_SUCCESS);
  // Everyone's set-value entry on Guarded applies here, to Guarded alone.
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded", KEY_SET_VALUE).status(), ERROR_SUCCESS);
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded\\Child", KEY_READ).status(), ERROR_SUCCESS);
  // Child lets this token read but not set values, and Grand denies even reading.
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded\\Child", KEY_SET_VALUE).status(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Key(HKEY_LOCAL_MACHINE, L"SYSTEM\\Guarded\\Child\\Grand", KEY_READ).status(), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, TypedValuesKeepTheirBytes) {
  Key key(HKEY_LOCAL_MACHINE, L"", KEY_ALL_ACCESS);
  RegKey made = 0;
  ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Typed", KEY_ALL_ACCESS, &made), ERROR_SUCCESS);
  // The second character lies outside the Basic Multilingual Plane, so UTF-16 stores it as a
  // surrogate pair.
  const std::wstring nonBmp = L"a\U0001F600";
  // The empty name is the key's default value.
  ASSERT_EQ(regSetValue(made, L"", RegValue::string(nonBmp)), ERROR_SUCCESS);
  ASSERT_EQ(regSetValue(made, L"n", RegValue::dword(0x2A)), ERROR_SUCCESS);
  ASSERT_EQ(regSetValue(made, L"q", RegValue::qword(0x1122334455667788ull)), ERROR_SUCCESS);
  ASSERT_EQ(regSetValue(made, L"m", RegValue::multiString({L"one", L"two"})), ERROR_SUCCESS);
  RegValue value;
  ASSERT_EQ(regQueryValue(made, L"", &value), ERROR_SUCCESS);
  // UTF-16LE with a surrogate pair and the terminating zero, as Windows stores it.
  EXPECT_EQ(value.data, std::string("a\0\x3D\xD8\x00\xDE\0\0", 8));
  EXPECT_EQ(value.asString(), nonBmp);
  // The value name "N" finds "n", since names match without case.
  ASSERT_EQ(regQueryValue(made, L"N", &value), ERROR_SUCCESS);
  EXPECT_EQ(value.type, REG_DWORD);
  // A DWORD is four little-endian bytes: 0x2A gives 2A 00 00 00.
  EXPECT_EQ(value.data, std::string("\x2A\0\0\0", 4));
  ASSERT_EQ(regQueryValue(made, L"q", &value), ERROR_SUCCESS);
  EXPECT_EQ(value.asQword(), 0x1122334455667788ull);
  // Read as a DWORD, a QWORD value yields 0, not its low 32 bits.
  EXPECT_EQ(value.asDword(), 0u);
  ASSERT_EQ(regQueryValue(made, L"m", &value), ERROR_SUCCESS);
  EXPECT_EQ(value.asMultiString(), (std::vector<std::wstring>{L"one", L"two"}));
  // The delete is case-insensitive, so "M" removes "m", and a second delete finds nothing.
  EXPECT_EQ(regDeleteValue(made, L"M"), ERROR_SUCCESS);
  EXPECT_EQ(regDeleteValue(made, L"m"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(regQueryValue(made, L"missing", &value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(regCloseKey(made), ERROR_SUCCESS);
}

}  // namespace
}  // namespace winplat
