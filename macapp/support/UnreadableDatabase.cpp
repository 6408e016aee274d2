/*
 * Finds the installer databases below the maker's folder and reports those that exist but SQLite
 * cannot read, logging each with SQLite's text. The path lookup never creates the folder, and the
 * check reads the file without following a link.
 */
#include "macapp/support/UnreadableDatabase.h"

#include "macapp/support/AppLog.h"
#include "macapp/support/FolderTokens.h"
#include "platform/path/LexicalPath.h"
#include "platform/sqlite/SqliteCheck.h"

namespace krvt {
namespace {

constexpr std::string_view kInstallerDatabases[] = {"vorn.db", "pdb.db", "Media_db.db", "ztnuv.db"};

}  // namespace

std::string installerDatabasePath(std::string_view fileName) {
  const std::string korvoCommon = resolveExistingFolderToken(kKorvoCommonToken);
  // A folder that cannot be found resolves to "", which is not absolute, so no relative path is
  // built from it.
  if (!lexical::isAbsolutePath(korvoCommon)) return {};
  return lexical::appendPathComponents(korvoCommon, {"vorn", fileName});
}

bool reportUnreadableDatabase(std::string_view path) {
  if (path.empty()) return false;
  std::string text;
  if (!machine::isUnreadableDatabaseResult(machine::checkSqliteFile(path, machine::noFollow(), &text))) return false;
  appLog("ERROR: The database %@ cannot be read: %@", {path, text});
  return true;
}

bool reportUnreadableInstallerDatabase(std::string_view fileName) {
  return reportUnreadableDatabase(installerDatabasePath(fileName));
}

std::optional<std::string> unreadableInstallerDatabaseAt(std::string_view path) {
  // Only a path that, once normalised, equals the database's own path is checked; a file of the
  // same name elsewhere is ignored.
  const std::string normalized = lexical::normalizePath(path);
  const std::string name = lexical::lastPathComponent(normalized);
  for (const std::string_view fileName : kInstallerDatabases) {
    // The name first: a removal list has thousands of leaves, and the folder lookup is not free.
    if (name != fileName) continue;
    const std::string database = installerDatabasePath(fileName);
    if (!database.empty() && normalized == database && reportUnreadableDatabase(database)) return database;
  }
  return std::nullopt;
}

bool middleGenerationDatabasesReadable() {
  // Both are checked before the test, so each unreadable one is logged, not only the first.
  const bool payloadsUnreadable = reportUnreadableInstallerDatabase("pdb.db");
  const bool mediaUnreadable = reportUnreadableInstallerDatabase("Media_db.db");
  if (!payloadsUnreadable && !mediaUnreadable) return true;
  appLog("The installer files of LS5 and later are kept: a database that tells whether they are in use cannot be read");
  return false;
}

}  // namespace krvt
