// The state of one run of the console cleaner: everything the program keeps for the whole
// run, in one value that the program builds at start and passes down by reference
// (`RunState& state` as first parameter). Nothing of a run outlives it, so tests run the
// program in-process as often as they like.
//
// Not thread-safe: the program has one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/RunLedger.h"

namespace pellow {

// The console the dialogue reads from and writes to. The program's own implementation is
// SystemConsole (Console.h); tests script the lines read and capture the bytes written.
class Console {
 public:
  virtual ~Console() = default;
  // One line as bytes of the input code page, without its line break; nullopt at the end of
  // input.
  [[nodiscard]] virtual std::optional<std::string> readLine() = 0;
  // Shows bytes already in the code page they are to be shown in. Returns 0, or the Windows
  // status when they could not be shown.
  [[nodiscard]] virtual int write(std::string_view bytes) = 0;
  // Clears the window. Returns 0, or the Windows status when it could not be cleared.
  [[nodiscard]] virtual int clear() = 0;
  [[nodiscard]] virtual unsigned inputCodePage() const = 0;
  [[nodiscard]] virtual unsigned outputCodePage() const = 0;
  // The system's ANSI code page (the fallback for texts the output code page cannot hold).
  [[nodiscard]] virtual unsigned ansiCodePage() const = 0;
};

// The folder values, fixed once at start (FolderTokens.h computes them) and never changed.
struct FolderValues {
  std::string korvoProgramFiles;      // [KorvoProgramFiles]
  std::string korvoProgramFilesX64;   // [KorvoProgramFiles_x64]
  std::string korvoCommon;            // [KorvoCommon]
  std::string korvoCommonX64;         // [KorvoCommon_x64]
  std::string userRoamingAppData;     // [UserRoamingAppData]
  std::string userLocalAppData;       // [UserLocalAppData]
  std::string startMenu;              // [StartMenu]
  std::string system32Folder;         // [System32Folder]
  std::string sharedApplicationData;  // [SharedApplicationData]
  std::string sharedDocuments;        // [SharedDocuments]
  bool vistaOrLater = true;
};

// Where the [INSTALLDIR] of a path comes from: the database or generation of the product whose
// paths are resolved, never the run's installer type.
enum class InstallDirSource {
  None,    // a pseudo product: [INSTALLDIR] is never resolved
  Vorn,    // an oldest-generation payload: payload_data of vorn.db
  Pdb,     // a middle-generation payload: payload_data of pdb.db
  Newest,  // a newest-generation product: the session's install folder
};

// The newest generation's session and library (filled by that generation's code).
struct NewestGeneration;

// The install folder of a newest-generation product (code, version, processor family) as the
// session gives it: the folder, or "" when it gives none. Throws std::exception with the
// failure's text when the lookup fails.
using NewestInstallDirLookup =
    std::function<std::string(struct RunState& state, const std::string& code,
                              const std::string& version, int family)>;

// Install folders already looked up for the product whose paths are being resolved. An entry
// of a database holds that database's change count: once the database changed, it is looked
// up again. Entries of the newest generation stay until forgetNewest() (its code calls it
// after changing the session).
class InstallDirCache {
 public:
  using Key = std::tuple<InstallDirSource, std::string, std::string, int>;
  struct Entry {
    std::optional<std::string> folder;
    std::string failure;  // why the lookup failed ("" when it did not)
    int64_t changes = 0;
  };
  [[nodiscard]] const Entry* find(const Key& key) const;
  void store(const Key& key, Entry entry);
  void forgetNewest();
  void clear() { entries_.clear(); }

 private:
  std::map<Key, Entry> entries_;
};

struct RunState {
  // The program's folder (Windows path without a trailing "\"): data files, tools, libraries.
  std::string gScriptdir;
  // "e" or "j"; empty at start.
  std::string gLanguage;
  // "All", "GlimraPlayer", "LS5", "LS4", "FixHostFile", or a suite name of a cleanup list.
  std::string gLSInstallerType;
  // The workflows text chosen in the main menu ("All", "Skyvault", "SV15", ... or empty).
  std::string workflows;
  bool gProductDeleted = false;
  bool mergeModuleMode = false;
  std::string mergeModuleMediaFolder;
  // en_US.txt and ja_JP.txt, read whole at start.
  std::string licenceEnglish;
  std::string licenceJapanese;

  // The Windows version (major 6 or above: Vista or later).
  int osMajorVersion = 10;
  int osMinorVersion = 0;
  // The code page console input is decoded with: the console's input code page when it is
  // 437, 850 or 1252, otherwise the ANSI code page.
  unsigned inputDecodingCodePage = 1252;

  FolderValues folders;
  ConsoleLog log;
  std::unique_ptr<Console> console;
  // Whether the run logged that its console could not be written (consoleWrite, clearConsole):
  // a console that fails once usually fails for good, so it is logged once.
  bool consoleFailureLogged = false;

  // The installer databases, each open while a flow uses it.
  std::unique_ptr<Db> pdb;
  std::unique_ptr<Db> media;
  std::unique_ptr<Db> vorn;
  // What the run cannot rely on, per installer database and helper program (RunLedger.h). A
  // database noted there stays, and so does everything whose removal would say that a
  // generation resting on it is empty.
  RunLedger ledger;
  // Database files whose every page SQLite read once in this run (openDBAtPath).
  std::set<std::string> checkedDatabases;
  // The newest generation's session and library, and its install-folder lookup.
  std::shared_ptr<NewestGeneration> newest;
  NewestInstallDirLookup newestInstallDir;
  InstallDirCache installDirs;
  // The product removal list and the protected folders, read once for the run (ContentRemoval.h).
  std::shared_ptr<struct ContentRemovalCache> contentRemoval;
};

// Every end of a run: thrown, and caught only where the run started.
struct RunExit {
  int code = 0;
  bool waitForEnter = false;
};

}  // namespace pellow
