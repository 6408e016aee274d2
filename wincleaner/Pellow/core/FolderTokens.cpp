/*
 * Turns the bracketed tokens in removal-list paths into real folders. computeFolderValues reads
 * environment variables and the common programs shell folder into a FolderValues, where a value
 * that cannot be found keeps its own token text. resolveTokens and writeDirTokens read that set
 * from state.folders, so it must be stored there first. resolveTokens replaces [INSTALLDIR] first,
 * through installDir and the state.installDirs cache, then the ten folder tokens in kTokens order,
 * and last normalises separators. A cached folder read from vorn.db or pdb.db is reused only while
 * that database's change count stays as it was at the read.
 */
#include "wincleaner/Pellow/core/FolderTokens.h"

#include <optional>
#include <vector>

#include "platform/win/Environment.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/PathChecks.h"
#include "wincleaner/Pellow/core/Strings.h"

namespace pellow {
namespace {

// Unset and set-but-empty both give nullopt, so an empty variable falls back to the token text
// just as a missing one does.
std::optional<std::string> environment(const char* name) {
  const std::optional<std::wstring> value = winplat::environmentValue(winplat::utf8ToWide(name));
  if (!value || value->empty()) return std::nullopt;
  return winplat::wideToUtf8(*value);
}

// The maker's folder as the installers name it: where it exists, its "æ" is written "a".
std::string makerFolder(const char* variable, const char* token) {
  // Without the variable the caller gets the token itself back, such as "[KorvoProgramFiles]",
  // which later replacement leaves in place; with ProgramFiles set to "C:\Program Files (x86)" the
  // result is "C:\Program Files (x86)\Korvo".
  const std::optional<std::string> base = environment(variable);
  if (!base) return token;
  std::string folder = *base + "\\Korvo";
  // The replacement runs over the whole path, the environment part included, and only when the
  // folder is there.
  if (isFolder(folder)) folder = replaceAll(folder, "\xC3\xA6", "a");
  return folder;
}

// One replacement rule: the token text and the FolderValues member that supplies its value, read
// through state.folders.*value in resolveTokens.
struct Token {
  const char* name;
  std::string FolderValues::*value;
};

// The order of replacement: [KorvoCommon] before [KorvoProgramFiles] and so on.
const Token kTokens[] = {
    {"[KorvoCommon]", &FolderValues::korvoCommon},
    {"[KorvoCommon_x64]", &FolderValues::korvoCommonX64},
    {"[KorvoProgramFiles]", &FolderValues::korvoProgramFiles},
    {"[KorvoProgramFiles_x64]", &FolderValues::korvoProgramFilesX64},
    {"[UserRoamingAppData]", &FolderValues::userRoamingAppData},
    {"[UserLocalAppData]", &FolderValues::userLocalAppData},
    {"[StartMenu]", &FolderValues::startMenu},
    {"[System32Folder]", &FolderValues::system32Folder},
    {"[SharedApplicationData]", &FolderValues::sharedApplicationData},
    {"[SharedDocuments]", &FolderValues::sharedDocuments},
};

constexpr const char* kInstallDirToken = "[INSTALLDIR]";

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The last component of a folder, trailing separators ignored.
std::string_view lastComponent(std::string_view folder) {
  while (!folder.empty() && isSeparator(folder.back())) folder.remove_suffix(1);
  // Trailing separators are trimmed first, so "C:\Apps\Tool\" gives "Tool", "C:\" gives "C:", and
  // a path of separators only gives an empty view.
  const size_t separator = folder.find_last_of("\\/");
  return separator == std::string_view::npos ? folder : folder.substr(separator + 1);
}

// A read that fails is no answer: the payload's paths keep their token, and the database is
// noted in the run's ledger, so that nothing of the payload is concluded from it.
InstallDirCache::Entry lookUpPayloadInstallDir(RunState& state, Db* db, const char* sql, const std::string& id) {
  // Folder and failure both start empty, so a missing or closed database, a missing row and an
  // empty value all leave the token without a warning, since resolveTokens warns only on a failure
  // text.
  InstallDirCache::Entry entry;
  if (!db || !db->isOpen()) return entry;
  // The change count is taken before the read and kept with the entry; installDir compares it
  // later to decide whether the cached answer still holds.
  entry.changes = db->totalChanges();
  try {
    if (const std::optional<DbRow> row = db->firstRow(sql, {id}); row && !row->empty() && !(*row)[0].empty()) {
      entry.folder = (*row)[0];
    }
  } catch (const DbError& error) {
    entry.failure = error.what();
    noteUnsettled(state, db->source(), entry.failure);
  }
  return entry;
}

InstallDirCache::Entry lookUpNewestInstallDir(RunState& state, const std::string& id, const std::string& version,
                                              int family) {
  InstallDirCache::Entry entry;
  // Without a newest-generation callback there is nothing to ask; the failure text makes
  // resolveTokens log a warning.
  if (!state.newestInstallDir) {
    entry.failure = "no newest-generation session";
    return entry;
  }
  try {
    std::string folder = state.newestInstallDir(state, id, version, family);
    // An empty folder is no folder: "[INSTALLDIR]\x" must not become the root-relative "\x".
    if (folder.empty()) {
      entry.failure = "no install folder";
    } else {
      entry.folder = std::move(folder);
    }
  } catch (const std::exception& error) {
    entry.failure = error.what();
  }
  return entry;
}

// The install folder of the product, from the cache while its database has not changed.
InstallDirCache::Entry installDir(RunState& state, const std::string& id, const std::string& version,
                                  InstallDirSource source, int family) {
  // Only the Vorn and Pdb sources have a database to watch; Newest and None get null.
  Db* db = source == InstallDirSource::Vorn ? state.vorn.get()
           : source == InstallDirSource::Pdb ? state.pdb.get()
                                              : nullptr;
  // The processor family is part of the key only for Newest, so the database sources share one
  // entry per id and version whatever family is passed.
  const InstallDirCache::Key key{source, id, version, source == InstallDirSource::Newest ? family : 0};
  if (const InstallDirCache::Entry* cached = state.installDirs.find(key)) {
    // A Newest entry is reused as it is, failures included. A database entry is reused only while
    // the database is open and its totalChanges equals the count recorded at the read: recorded 12
    // and now 15 means rows changed, so the row is read again.
    if (source == InstallDirSource::Newest || (db && db->isOpen() && db->totalChanges() == cached->changes)) {
      return *cached;
    }
  }
  InstallDirCache::Entry entry;
  switch (source) {
    case InstallDirSource::Vorn:
      entry = lookUpPayloadInstallDir(state, db, "select value from payload_data where payloadID=? and key='INSTALLDIR'",
                                      id);
      break;
    case InstallDirSource::Pdb:
      entry = lookUpPayloadInstallDir(state, db, "select value from payload_data where PayloadID=? and key='INSTALLDIR'",
                                      id);
      break;
    case InstallDirSource::Newest:
      entry = lookUpNewestInstallDir(state, id, version, family);
      break;
    // None stores nothing in the cache and gives an empty entry.
    case InstallDirSource::None:
      return entry;
  }
  // Failed lookups are stored as well, so a Newest failure for the same key is not asked again,
  // while its warning is logged on each resolveTokens call.
  state.installDirs.store(key, entry);
  return entry;
}

}  // namespace

FolderValues computeFolderValues(const RunState& state) {
  FolderValues values;
  values.vistaOrLater = state.osMajorVersion >= 6;
  values.korvoProgramFiles = makerFolder("ProgramFiles", "[KorvoProgramFiles]");
  // "C:\Program Files (x86)\Korvo" becomes "C:\Program Files\Korvo"; a path without "(x86)" is
  // copied as is. When korvoProgramFiles fell back to "[KorvoProgramFiles]", the x64 value is that
  // same text, and because that token comes before "[KorvoProgramFiles_x64]" in kTokens, it stays
  // unresolved in the path.
  values.korvoProgramFilesX64 = replaceAll(values.korvoProgramFiles, "Program Files (x86)", "Program Files");
  values.korvoCommon = makerFolder("CommonProgramFiles", "[KorvoCommon]");
  values.korvoCommonX64 = replaceAll(values.korvoCommon, "Program Files (x86)", "Program Files");

  const std::optional<std::string> appData = environment("APPDATA");
  values.userRoamingAppData = appData.value_or("[UserRoamingAppData]");
  if (values.vistaOrLater) {
    // Newer systems name local application data directly; older ones get it built from the folder
    // above APPDATA.
    values.userLocalAppData = environment("LOCALAPPDATA").value_or("[UserLocalAppData]");
  } else {
    values.userLocalAppData =
        appData ? parentFolder(*appData) + "\\Local Settings\\Application Data" : "[UserLocalAppData]";
  }

  std::wstring startMenu;
  // Success needs both a zero status and a non-empty path; otherwise the token text stays.
  values.startMenu = winplat::shellFolderPath(winplat::CSIDL_COMMON_PROGRAMS, &startMenu) == 0 && !startMenu.empty()
                         ? winplat::wideToUtf8(startMenu)
                         : "[StartMenu]";

  const std::optional<std::string> comSpec = environment("ComSpec");
  // ComSpec must hold a backslash: a bare "cmd.exe" has no folder to take, so the token text is
  // kept.
  values.system32Folder = comSpec && comSpec->find('\\') != std::string::npos ? parentFolder(*comSpec)
                                                                                : "[System32Folder]";

  const std::optional<std::string> allUsers = environment("ALLUSERSPROFILE");
  values.sharedApplicationData = !allUsers ? "[SharedApplicationData]"
                                 : values.vistaOrLater ? *allUsers
                                                       : *allUsers + "\\Application Data";
  const std::optional<std::string> publicFolder = environment("PUBLIC");
  // Set without the version check; without PUBLIC the token text stays.
  values.sharedDocuments = publicFolder ? *publicFolder + "\\Documents" : "[SharedDocuments]";
  return values;
}

void writeDirTokens(RunState& state) {
  const FolderValues& values = state.folders;
  // The tabs line the values up in the log; this order lists ProgramFiles before Common, unlike
  // kTokens.
  const std::pair<const char*, const std::string*> entries[] = {
      {"[KorvoProgramFiles]\t\t: %s", &values.korvoProgramFiles},
      {"[KorvoProgramFiles_x64]\t: %s", &values.korvoProgramFilesX64},
      {"[KorvoCommon]\t\t\t: %s", &values.korvoCommon},
      {"[KorvoCommon_x64]\t\t: %s", &values.korvoCommonX64},
      {"[UserRoamingAppData]\t\t: %s", &values.userRoamingAppData},
      {"[UserLocalAppData]\t\t: %s", &values.userLocalAppData},
      {"[StartMenu]\t\t\t\t: %s", &values.startMenu},
      {"[System32Folder]\t\t\t: %s", &values.system32Folder},
      {"[SharedApplicationData]\t: %s", &values.sharedApplicationData},
      {"[SharedDocuments]\t: %s", &values.sharedDocuments},
  };
  for (const auto& [pattern, value] : entries) state.log.write(fillIn(pattern, {*value}));
}

std::string normaliseSeparators(std::string_view path) {
  // Slashes become backslashes first, so "C:/a//b" turns into "C:\a\\b" and then "C:\a\b".
  return replaceAll(replaceAll(path, "/", "\\"), "\\\\", "\\");
}

std::string fixRepeatedFolder(std::string_view path, std::string_view installDir) {
  const std::string_view folder = lastComponent(installDir);
  if (folder.empty() || folder == "Korvo") return std::string(path);
  // Whole components only: with the folder "a", "...\a\data\a\b" names another item than
  // "...\a\b", and only "a\a" (or "a/a") is the installers' doubling.
  std::string result;
  // Each kept component is preceded by the separator that stood before it in the input, so "/" and
  // "\" stay as written.
  size_t start = 0;
  std::string_view previous;
  bool havePrevious = false;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    // Compared with the previous component as read, dropped or not, so "App\App\App" collapses to
    // one "App"; with the install folder "C:\P\App", "C:\P\App\App\x" gives "C:\P\App\x".
    const bool repeated = havePrevious && component == folder && previous == folder;
    if (!repeated) {
      // A dropped component takes its own leading separator with it; an empty component, as
      // between two separators or after a trailing one, is kept.
      if (start > 0) result.push_back(path[start - 1]);
      result.append(component);
    }
    previous = component;
    havePrevious = true;
    // Also ends the loop for an empty path, which yields an empty result.
    if (end == path.size()) break;
    start = end + 1;
  }
  return result;
}

std::string resolveTokens(RunState& state, const std::string& path, const std::string& id,
                          const std::string& version, InstallDirSource source, bool /*isPayload*/,
                          int family) {
  std::string result = path;
  if (source != InstallDirSource::None) {
    const InstallDirCache::Entry entry = installDir(state, id, version, source, family);
    // For Newest a missing folder always carries a failure text, so it always warns; a found
    // folder is logged, and the repeated-folder fix runs over the whole path after substitution.
    if (source == InstallDirSource::Newest) {
      if (entry.folder) {
        state.log.write(fillIn("Product's InstallDir : %s", {*entry.folder}));
        result = replaceAll(result, kInstallDirToken, *entry.folder);
        const std::string fixed = fixRepeatedFolder(result, *entry.folder);
        if (fixed != result) {
          result = fixed;
          state.log.write(fillIn("Fixed Path: %s", {result}));
        }
      } else {
        state.log.write(fillIn("Exception during InstallDir Get: %s", {entry.failure}), Kind::Warning);
      }
    } else if (entry.folder) {
      result = replaceAll(result, kInstallDirToken, *entry.folder);
    } else if (!entry.failure.empty()) {
      state.log.write(fillIn("Exception during InstallDir Get: %s", {entry.failure}), Kind::Warning);
    }
  }
  // Runs after [INSTALLDIR], so folder tokens brought in by the install folder are replaced too.
  for (const Token& token : kTokens) result = replaceAll(result, token.name, state.folders.*token.value);
  return normaliseSeparators(result);
}

}  // namespace pellow
