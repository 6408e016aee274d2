#include "macapp/engine/family/ApplicationManagerRows.h"

#include <string>

#include "macapp/engine/family/SqliteConnection.h"
#include "macapp/support/FolderTokens.h"
#include "macapp/support/InstallerDatabaseFacts.h"
#include "platform/path/LexicalPath.h"

int removeApplicationManagerRows() {
  const std::string utilities = resolveFolderToken("[Utilities]");
  if (!lexical::isAbsolutePath(utilities)) return 0;
  const std::string path =
      lexical::appendPathComponent(lexical::appendPathComponent(utilities, "Korvo Application Manager"), "nuv.db");
  // A database that is there and cannot be used is an error of the run and stays as it is.
  if (krvt::reportUnusableDatabase(path)) return 0;
  krvt::SqliteConnection connection;
  // A database that cannot be opened (most often a missing one) makes every statement fail at
  // its preparation, as the manager's own tables would be missing.
  static_cast<void>(connection.open(path));
  connection.execute(
      "Delete from package_upgrade_info where packageid IN (Select packageid from package_installation_info "
      "where name='SVM')");
  connection.execute("Delete from package_installation_info where name='SVM'");
  connection.execute("Delete from applet_registration_info where name='SVM'");
  connection.execute("Delete from journal where pkg_name='SVM'");
  connection.close();
  return 0;
}
