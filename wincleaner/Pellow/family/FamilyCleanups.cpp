#include "wincleaner/Pellow/family/FamilyCleanups.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/Environment.h"
#include "platform/win/Files.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "wincleaner/Pellow/content/ContentRemoval.h"
#include "wincleaner/Pellow/content/PathSafety.h"
#include "wincleaner/Pellow/content/RecursiveDelete.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/DatabaseHolds.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/Registry.h"
#include "wincleaner/Pellow/core/RunState.h"
#include "wincleaner/Pellow/family/FamilyFiles.h"
#include "wincleaner/Pellow/newest/NewestGeneration.h"
#include "wincleaner/Pellow/newest/PalvaneHooks.h"

namespace pellow {
namespace {

// The middle generation's installer pseudo product: removed by its list entry alone, with a
// dummy id and no database.
constexpr const char* kInstallerPseudoId = "{11111111-1111-1111-1111-111111111111}";

constexpr std::array<const char*, 11> kKvqImages{
    "Korvo Desktop Service.exe", "Korvo CEF Helper.exe", "KorvoIPCBroker.exe", "Skyvault.exe",
    "Korvo Installer.exe",       "KorvoServiceInstaller.exe", "Skyvault(URIHandler).exe", "SVLibrary.exe",
    "Palvane.exe",               "node.exe",                  "KorvoUpdateService.exe"};

// The application manager's own package in its package database; the rows of other packages
// stay. Upgrade rows go first, while the package rows they are found by still exist.
constexpr std::array<const char*, 4> kManagerRowStatements{
    "DELETE FROM package_upgrade_info WHERE packageid IN "
    "(SELECT packageid FROM package_installation_info WHERE name='SVM')",
    "DELETE FROM package_installation_info WHERE name='SVM'",
    "DELETE FROM applet_registration_info WHERE name='SVM'",
    "DELETE FROM journal WHERE pkg_name='SVM'"};

void log(RunState& state, std::string_view text, Kind kind = Kind::None) { state.log.write(text, kind); }

std::string environment(const wchar_t* name) {
  return winplat::wideToUtf8(winplat::environmentValue(name).value_or(L""));
}

// The family's own test for a 64-bit system.
bool sixtyFourBitSystem() { return !environment(L"ProgramFiles(x86)").empty(); }

void showConflictingApp(RunState& state) { message(state, lookup(state, Msg::INFO_CONFLICTING_APP), true); }

// Deletes one file or link through the check every delete passes (a link on the way in a
// folder a user can write is refused). Returns the Windows status; a refusal is
// ERROR_ACCESS_DENIED, logged by the check.
int deleteCheckedFile(RunState& state, const std::string& path) {
  if (!isSafeToDelete(state, path)) return winplat::ERROR_ACCESS_DENIED;
  return winplat::deleteFile(winplat::utf8ToWide(path));
}

// True when the value is gone (or was never there).
bool deleteRegistryValue(RunState& state, const std::string& key, const std::string& value, std::uint32_t view) {
  log(state, "Deleting registry root:HKEY_LOCAL_MACHINE key:" + key + " value:" + value);
  try {
    const RegKey root(nullptr, "HKLM", false, view);
    const RegKey opened(&root, key, true);
    opened.DeleteValue(value);
  } catch (const RegistryError& error) {
    // What is not there needs no removing; anything else leaves the value in place.
    if (error.status() == winplat::ERROR_FILE_NOT_FOUND) return true;
    log(state, std::string("Exception during deleting key : ") + error.what(), Kind::Error);
    return false;
  }
  return true;
}

// Deletes `key` under the root named `rootName` with all its sub-keys, in `view`. True when it
// is gone (or was never there).
bool deleteRegistryTree(RunState& state, const char* rootName, const char* longRootName, const std::string& key,
                        std::uint32_t view) {
  log(state, std::string("Deleting registry root:") + longRootName + " key:" + key);
  const std::size_t split = key.find_last_of('\\');
  try {
    const RegKey root(nullptr, rootName, false, view);
    return RemoveRegKeysInList(state, root, split == std::string::npos ? std::string() : key.substr(0, split),
                               split == std::string::npos ? key : key.substr(split + 1));
  } catch (const RegistryError& error) {
    // What is not there needs no removing; anything else leaves the key in place.
    if (error.status() == winplat::ERROR_FILE_NOT_FOUND) return true;
    log(state, std::string("Exception during deleting key : ") + error.what(), Kind::Error);
    return false;
  }
}

// A removal's check that its folder or file is gone: a look-up that fails tells nothing, so it
// counts as still there.
bool stillThere(const std::string& path) { return lookUpPath(path) != PathLookup::Missing; }

void deleteScheduledTask(RunState& state, std::string_view pattern) {
  const std::optional<std::string> name =
      scheduledTaskName(pattern, environment(L"USERDOMAIN"), environment(L"USERNAME"));
  if (!name) {
    log(state,
        "Scheduled task not deleted: USERDOMAIN or USERNAME holds a character the command interpreter acts on (\" & | < > %)",
        Kind::Warning);
    return;
  }
  log(state, "Deleting scheduled task : " + *name);
  const std::string command = quotedIfBlank(systemProgram(state, "schtasks.exe")) + " /delete /TN \"" + *name + "\" /F";
  log(state, "Executing command: " + command);
  const Started run = startProgram(state, command, true, Output::Capture);
  if (run.status != winplat::ERROR_SUCCESS) {
    log(state, "Command failed, error: " + run.errorText, Kind::Warning);
    return;
  }
  for (const std::string& line : outputLines(run.output)) log(state, line);
}

bool isMissingTable(const DbError& error) {
  return (error.result() & 0xff) == SQLITE_ERROR && std::string_view(error.what()).find("no such table") != std::string_view::npos;
}

void closeDatabase(RunState& state, std::unique_ptr<Db>& db, bool commit) {
  if (!db) return;
  try {
    if (db->isOpen()) {
      if (commit) db->commit();
      db->close();
    }
  } catch (const std::exception& error) {
    log(state, std::string("Exception while closing database ") + db->path() + ": " + error.what(), Kind::Warning);
  }
  db.reset();
}

}  // namespace

std::optional<std::string> scheduledTaskName(std::string_view pattern, std::string_view domain, std::string_view user) {
  constexpr std::string_view kInterpreterCharacters = "\"&|<>%";
  for (std::string_view value : {domain, user}) {
    if (value.find_first_of(kInterpreterCharacters) != std::string_view::npos) return std::nullopt;
  }
  return fillIn(pattern, {domain, user});
}

bool yavInstalled(RunState& state) { return pathExists(state.folders.korvoCommon + "\\VESK\\TOLLIN\\SVM"); }

bool kvqInstalled(RunState& state) { return pathExists(state.folders.korvoProgramFiles + "\\Korvo Skyvault"); }

bool ruzInstalled(RunState& state) { return pathExists(state.folders.userLocalAppData + "\\Korvo\\VESK\\ruz.db"); }

bool removeLS5InstallerFiles(RunState& state) {
  static constexpr std::string_view kKept = "The installer files of LS5 and later";
  // Their removal says that no product of the middle or the newest generation is left, whose
  // products both use the engine, the uninstall folder, the inventories and both databases:
  // whatever the run could not learn or remove there keeps them, and so does a product of the
  // newest generation that is still installed.
  if (!settledFor(state, kLaterGenerationsSources, kKept)) return false;
  if (!newestGenerationEmpty(state)) {
    log(state, std::string(kKept) + " are kept: a product of the newest generation is left, or ztnuv.db could not tell");
    return false;
  }
  // The pseudo product lists pdb.db and Media_db.db; the target refuses to delete an open
  // database, so a flow that left them open would leave them behind.
  closeDatabase(state, state.pdb, true);
  closeDatabase(state, state.media, false);

  log(state, ":: Cleaning-up left over inventories ::");
  // What goes is decided first: nothing is removed before every database the step deletes is
  // held.
  std::vector<std::string> inventoriesToDelete;
  bool nonZelpInventory = false;
  // What cannot be looked at may be another installer's inventory or a reference to the
  // application manager: it stays, and so do the updater and the installer framework.
  bool notLookedAt = false;
  const auto cannotLookAt = [&](const std::string& path) {
    log(state, path + " cannot be looked at: the updater and the installer framework are kept", Kind::Error);
    notLookedAt = true;
  };
  const std::string inventories = state.folders.korvoCommon + "\\YAVUpdaterInventory\\1.0";
  const std::optional<std::vector<FolderEntry>> inventoryEntries = folderEntries(inventories);
  if (!inventoryEntries) cannotLookAt(inventories);
  for (const FolderEntry& entry : inventoryEntries.value_or(std::vector<FolderEntry>())) {
    const std::string path = inventories + "\\" + entry.name;
    if (entry.name == "KorvoApplicationManager-1.0") {
      log(state, "Inventory: '" + path + "' Type: SelfUpdate, Action: NoDelete");
      continue;
    }
    switch (lookUpPath(path + "\\nonlsi")) {
      case PathLookup::Present:
        nonZelpInventory = true;
        log(state, "Inventory: '" + path + "', Type: Non-ZELP, Action: NoDelete");
        break;
      case PathLookup::Missing:
        log(state, "Inventory: '" + path + "', Type: ZELP, Action: Delete");
        inventoriesToDelete.push_back(path);
        break;
      case PathLookup::Failed:
        cannotLookAt(path + "\\nonlsi");
        break;
    }
  }

  bool yavReference = false;
  const std::string references = state.folders.korvoCommon + "\\KorvoApplicationManager\\YAVRefs";
  const std::optional<std::vector<FolderEntry>> referenceEntries = folderEntries(references);
  if (!referenceEntries) cannotLookAt(references);
  for (const FolderEntry& entry : referenceEntries.value_or(std::vector<FolderEntry>())) {
    if (!entry.isFolder || !entry.name.ends_with(".yavref")) continue;
    const std::string path = references + "\\" + entry.name;
    const PathLookup count = lookUpPath(path + "\\RefCount.txt");
    if (count == PathLookup::Failed) cannotLookAt(path + "\\RefCount.txt");
    if (count == PathLookup::Present) {
      yavReference = true;
      log(state, "Found YAVref : " + path);
      break;
    }
  }

  log(state, std::string("Atleast one Non-ZELP Inventory : ") + (nonZelpInventory ? "True" : "False") +
                 ", Atleast one YAVRef: " + (yavReference ? "True" : "False"));
  bool allGone = !notLookedAt;
  bool frameworkGoes = !nonZelpInventory && !yavReference && !notLookedAt;
  // The installer framework's folders hold the application manager and its package database:
  // they go only when the run knows the manager's rows.
  if (frameworkGoes && !settledFor(state, kManagerSources, "The updater and the installer framework")) {
    frameworkGoes = false;
    allGone = false;
  }
  DatabaseHolds holds;
  const bool held = holds.hold(state, FactSource::PdbDb, sourcePath(state, FactSource::PdbDb)) &&
                    holds.hold(state, FactSource::MediaDb, sourcePath(state, FactSource::MediaDb)) &&
                    (!frameworkGoes || holds.hold(state, FactSource::ManagerDb, sourcePath(state, FactSource::ManagerDb)));
  if (!held) {
    log(state, std::string(kKept) + " are kept: a database they hold is in use");
    return false;
  }

  for (const std::string& path : inventoriesToDelete) {
    if (!RecursiveDeleteFolder(state, path)) allGone = false;
  }
  if (frameworkGoes) {
    if (!removeUpdaterContent(state)) allGone = false;
    if (!DeleteVESK(state, holds)) allGone = false;
  }
  if (!removeProductContent(state, kInstallerPseudoId, nullptr, false, "LS5Installer", "LS5", &holds)) allGone = false;
  return allGone;
}

bool removeUpdaterContent(RunState& state) {
  log(state, "::Start:: Removing ZOK contents");
  bool allGone = true;
  const std::uint32_t view = sixtyFourBitSystem() ? winplat::KEY_WOW64_64KEY : 0;
  for (const char* value : {"KorvoYAVUpdater-1.0", "KORVO_UPDATER_STARTUP_UTILITY"}) {
    if (!deleteRegistryValue(state, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", value, view)) allGone = false;
  }
  deleteScheduledTask(state, "KorvoYAVUpdater-1.0-%s-%s");
  deleteScheduledTask(state, "KorvoUpdater Task-%s-%s");
  if (!RecursiveDeleteFolder(state, state.folders.userLocalAppData + "/Korvo/YAVUpdater/1.0")) allGone = false;
  log(state, "::Finish:: Removing ZOK contents");
  return allGone;
}

bool DeleteVESK(RunState& state, DatabaseHolds& holds) {
  log(state, "::Start:: Removing VESK");
  // A notifier left running shows in the folder it keeps.
  (void)stopProcessByImage(state, "YAV Updates Notifier.exe");
  // The target refuses to delete a file a connection has open: the hold of the manager's
  // package database ends right before the tree that holds it goes, which comes first.
  holds.release(sourcePath(state, FactSource::ManagerDb));
  bool allGone = true;
  for (const char* folder : {"/VESK", "/YAVUpdaterInventory/1.0", "/KorvoApplicationManager"}) {
    if (!RecursiveDeleteFolder(state, state.folders.korvoCommon + folder)) allGone = false;
  }
  log(state, "::Finish:: Removing VESK");
  return allGone;
}

bool removeYAVFiles(RunState& state) {
  const std::string tollin = state.folders.korvoCommon + "\\VESK\\TOLLIN";
  const std::string database = sourcePath(state, FactSource::ManagerDb);
  std::string cause;
  // Only a package database that is not there holds none of the manager's rows; a look-up that
  // fails tells nothing (openDBAtPath reports it).
  if (databaseFileAt(database, &cause) != machine::DatabaseUse::Missing) {
    std::unique_ptr<Db> db = openDBAtPath(state, database, InstallerDatabase::ManagerPackages);
    // Which packages are the manager's own cannot be told: the manager stays as it is.
    if (!db) throw DbError("the application manager's " + database + " cannot be read");
    try {
      for (const char* statement : kManagerRowStatements) {
        try {
          db->execute(statement);
        } catch (const DbError& error) {
          // A table that is not there holds none of the manager's rows.
          if (!isMissingTable(error)) throw;
          log(state, std::string("Statement failed on nuv.db: ") + statement + ": " + error.what(), Kind::Warning);
        }
      }
      db->commit();
    } catch (const DbError& error) {
      // The manager's rows stay, and so does the manager.
      reportUnusableDatabase(state, *db, error.what());
      closeDatabase(state, db, false);
      throw DbError("the application manager's rows in " + database + " could not be removed");
    }
    closeDatabase(state, db, false);
  }

  const std::string utilities = tollin + "\\SVM\\Utilities";
  const std::string handler = utilities + "\\KorvoApplicationManager(URIHandler).exe";
  if (isFile(handler)) {
    const std::string command = "\"" + handler + "\" --unregister=true --deleteShortcut=true";
    // The handler and every later tool are started by their full paths: a working folder that
    // could not be set (a warning) changes nothing of what runs.
    (void)setWorkingFolder(state, utilities);
    const Started run = startProgram(state, command, false, Output::Discard);
    (void)setWorkingFolder(state, state.gScriptdir);
    if (run.status != winplat::ERROR_SUCCESS) {
      log(state, "Exception in running command " + command + " " + run.errorText + ": ", Kind::Warning);
    }
  } else {
    log(state, "KorvoApplicationManager(URIHandler) executable not found");
  }

  const std::string package = tollin + "\\SVM";
  if (!RecursiveDeleteFolder(state, package) || stillThere(package)) {
    showConflictingApp(state);
    return false;
  }
  return true;
}

bool removeRuz(RunState& state) {
  const std::string path = state.folders.userLocalAppData + "\\Korvo\\VESK\\ruz.db";
  if (pathExists(path) && deleteCheckedFile(state, path) != winplat::ERROR_SUCCESS) {
    log(state, "Error during remove RUZ", Kind::Warning);
  }
  if (stillThere(path)) {
    showConflictingApp(state);
    return false;
  }
  return true;
}

bool removeKvq(RunState& state) {
  const bool stopped = stopKVQServices(state);
  const bool keysGone = removeKvqRegistry(state);
  const bool filesGone = removeKvqFiles(state);
  if (stillThere(state.folders.korvoProgramFiles + "\\Korvo Skyvault")) {
    showConflictingApp(state);
    return false;
  }
  return stopped && keysGone && filesGone;
}

bool stopKVQServices(RunState& state) {
  log(state, "Stopping KVQ Services");
  std::string notStopped;
  for (const char* image : kKvqImages) {
    if (!stopProcessByImage(state, image)) notStopped += std::string(notStopped.empty() ? "" : ", ") + image;
  }
  if (notStopped.empty()) {
    log(state, "Successfully stopped KVQ Services");
    return true;
  }
  log(state, "KVQ Services may still be running; they could not be stopped: " + notStopped, Kind::Error);
  return false;
}

bool removeKvqRegistry(RunState& state) {
  const bool x64 = sixtyFourBitSystem();
  if (x64) log(state, "OSVersion : 64-bit");
  const std::uint32_t view = x64 ? winplat::KEY_WOW64_64KEY : winplat::KEY_WOW64_32KEY;
  const std::string software = x64 ? "Software\\Wow6432Node\\" : "Software\\";
  const std::string run = software + "Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string settings = software + "Korvo\\LSXS.4";
  bool allGone = true;
  for (const char* value : {"Korvo Skyvault", "KorvoQEVServiceManager"}) {
    if (!deleteRegistryValue(state, run, value, view)) allGone = false;
  }
  for (const char* value : {"SmsManifestBaseURL", "SmsUpdateCheckInterval", "LogLevel"}) {
    if (!deleteRegistryValue(state, settings, value, view)) allGone = false;
  }
  if (!deleteRegistryTree(state, "HKLM", "HKEY_LOCAL_MACHINE",
                          software + "Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvo Skyvault", view)) {
    allGone = false;
  }
  for (const char* key : {"YAV", "KorvoYAVDetect.KorvoYAVDetect", "KorvoYAVDetect.KorvoYAVDetect.1",
                          "KorvoYAVDetect.KorvoYAVDetect.2"}) {
    if (!deleteRegistryTree(state, "HKCR", "HKEY_CLASSES_ROOT", key, view)) allGone = false;
  }
  return allGone;
}

bool removeKvqFiles(RunState& state) {
  const std::string publicFolder = environment(L"PUBLIC");
  const std::vector<std::string> shortcutFolders{publicFolder.empty() ? std::string() : publicFolder + "\\Desktop",
                                                 state.folders.startMenu};
  bool everyShortcutGone = true;
  for (const std::string& folder : shortcutFolders) {
    const std::string shortcut = folder + "\\Korvo Skyvault.lnk";
    if (folder.empty() || !pathExists(shortcut)) {
      log(state, "KVQ shortcut was not found " + shortcut);
      continue;
    }
    const int status = deleteCheckedFile(state, shortcut);
    if (status != winplat::ERROR_SUCCESS) {
      log(state, "Exception during remove shortcut : " + fileStatusText(status), Kind::Warning);
      everyShortcutGone = false;
    }
  }

  runPalvaneHooks(state, PalvaneHookVariant::DesktopApplication);

  log(state, "Removing KVQ Folders");
  // Each success line only for a folder that is gone; one that stays was logged as an error.
  bool everyFolderGone = true;
  const FolderValues& folders = state.folders;
  const std::vector<std::string> kvqFolders{
      folders.korvoCommon + "/Korvo Desktop Common",    folders.korvoCommonX64 + "/Korvo Desktop Common",
      folders.korvoCommon + "/QEVServiceManager4",      folders.korvoCommonX64 + "/QEVServiceManager4",
      folders.userRoamingAppData + "/QEVServiceManager4", folders.korvoProgramFiles + "/Korvo Skyvault",
      folders.korvoProgramFilesX64 + "/Korvo Skyvault", folders.sharedApplicationData + "/Korvo/VESK",
      folders.userLocalAppData + "/Korvo/Skyvault Libraries", folders.userRoamingAppData + "/Korvo/Palvane"};
  try {
    for (const std::string& folder : kvqFolders) {
      if (RecursiveDeleteFolder(state, folder)) {
        log(state, "Cleaned folder \"" + folder + "\"");
      } else {
        everyFolderGone = false;
      }
    }
    if (everyFolderGone) log(state, "Successfully removed KVQ Folders");
  } catch (const std::exception& error) {
    log(state, std::string("Exception during Remove KVQ Folders : ") + error.what(), Kind::Error);
    everyFolderGone = false;
  }
  return everyShortcutGone && everyFolderGone;
}

}  // namespace pellow
