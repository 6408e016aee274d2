// The backup a clean-up run makes first: consistent copies of pdb.db, Media_db.db and
// ztnuv.db in a new time-stamped folder of the maker's common folder.
#include <optional>
#include <string>

#include "installdb/vorni/VorniFiles.h"
#include "macapp/FolderTokens.h"
#include "macapp/KRVTInstaller.h"
#include "macapp/engine/AppLog.h"
#include "macapp/engine/BackupFolder.h"
#include "macapp/engine/LexicalPath.h"
#include "platform/image/MachineFs.h"

bool KRVTInstaller::createBackupOfZTDBPDBandMediaDB() {
  const std::string korvoCommon = resolveFolderToken(kKorvoCommonToken);
  // An unresolved folder would put the backup at the top of the disk; the engines find no
  // database there either, so there is nothing to save.
  if (!krvt::isAbsolutePath(korvoCommon)) {
    krvt::appLog("ERROR: No backup made: the folder of [KorvoCommon] is not known");
    return true;
  }
  const struct {
    const char* file;
    const char* message;
  } databases[] = {
      {"pdb.db", "Backup PDB created at %@"},
      {"Media_db.db", "Backup Media DB created at %@"},
      {"ztnuv.db", "Backup ZT DB created at %@"},
  };
  const std::string vorn = krvt::appendPathComponent(korvoCommon, "vorn");
  bool anyDatabase = false;
  for (const auto& database : databases) {
    anyDatabase = anyDatabase || machine::exists(krvt::appendPathComponent(vorn, database.file));
  }
  const std::optional<std::string> backup = krvt::createBackupFolder(korvoCommon);
  if (!backup) return !anyDatabase;
  bool complete = true;
  for (const auto& database : databases) {
    const std::string source = krvt::appendPathComponent(vorn, database.file);
    if (!machine::exists(source)) continue;
    const std::string target = krvt::appendPathComponent(*backup, database.file);
    // A copy through the database's own read lock: an installer that writes meanwhile never
    // leaves a torn copy.
    if (vorniCopyDatabaseFile(source, target)) {
      krvt::appLog(database.message, {target});
    } else {
      krvt::appLog("ERROR: Failed to back up %@ to %@", {source, target});
      complete = false;
    }
  }
  return complete;
}
