// The installers' own files: a pseudo product's listed content, and the uninstall entries
// (script, database, application and data) that an installer leaves per session or payload.
#include <string>

#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/FolderTokens.h"
#include "macapp/support/InstallerDatabaseFacts.h"
#include "macapp/support/RemovalFunctions.h"
#include "platform/path/LexicalPath.h"

namespace {

constexpr std::string_view kUninstallScriptFolder = "/Library/Application Support/Korvo/Uninstall";

}  // namespace

void KRVTInstaller::removeInstallerRelatedFiles(std::string_view productName, std::string_view version) {
  krvt::appLog("Removing installer related files for '%@' '%@'", {productName, version});
  // An installer's own files stand for "that generation is empty": while a fact of it could not
  // be read this run, they stay.
  if (const std::optional<std::string> unknown = krvt::unknownFactsOfPseudoProduct(productName, version)) {
    krvt::appLog("ERROR: Nothing of %@ (%@) is removed: %@", {productName, version, *unknown});
    return;
  }
  // Without a readable list, or without an entry for the pair, nothing more is logged. A
  // clean-up asks for several pairs in a row: the list is parsed once, not once per pair.
  const krvt::XmlRootNode list = sharedProductRemovalList();
  if (list) static_cast<void>(removeListedProduct(productName, version, "NULL", list, NamedBy::Engine));
}

bool KRVTInstaller::removeUninstallJSandDB(std::string_view identifier) {
  if (!lexical::isSingleComponent(identifier)) {
    krvt::appLog("ERROR: Not deleting uninstall files of '%@': it is not a single file name", {identifier});
    return true;
  }
  const std::string base = lexical::appendPathComponent(kUninstallScriptFolder, identifier);
  const std::string script = base + ".js";
  const std::string database = base + ".db";
  krvt::appLog("Deleting files : %@ , %@ ", {lexical::lastPathComponent(script), lexical::lastPathComponent(database)});
  removeItemIfPresent(script);
  removeItemIfPresent(database);
  return true;
}

bool KRVTInstaller::removeUninstallAppDBandAlias(std::string_view identifier) {
  const std::string korvoCommon = resolveFolderToken(kKorvoCommonToken);
  krvt::appLog("Deleting uninstall app, uninstall db & custom action.");
  if (!lexical::isAbsolutePath(korvoCommon)) {
    krvt::appLog("ERROR: Not deleting uninstall files of '%@': the folder of [KorvoCommon] is not known", {identifier});
    return true;
  }
  if (!lexical::isSingleComponent(identifier)) {
    krvt::appLog("ERROR: Not deleting uninstall files of '%@': it is not a single file name", {identifier});
    return true;
  }
  const std::string base =
      lexical::appendPathComponent(lexical::appendPathComponent(korvoCommon, "Uninstall"), identifier);
  removeItemIfPresent(base + ".db");
  removeItemIfPresent(base + ".app");
  removeItemIfPresent(base + ".data");
  return true;
}
