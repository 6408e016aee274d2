// The installers' own files: a pseudo product's listed content, and the uninstall entries
// (script, database, application and data) that an installer leaves per session or payload.
#include <string>
#include <vector>

#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/VorniSessionGuard.h"
#include "macapp/engine/KRVTInstaller.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/FailedCloseLog.h"
#include "macapp/support/FolderTokens.h"
#include "macapp/support/RemovalFunctions.h"
#include "macapp/support/SessionClosing.h"
#include "platform/path/LexicalPath.h"

namespace {

using krvt::FactSource;
using krvt::Generation;

constexpr std::string_view kUninstallScriptFolder = "/Library/Application Support/Korvo/Uninstall";
constexpr std::string_view kInstallerPseudoProduct = "LSInstaller";
constexpr std::string_view kOldestInstallerFiles = "LS3_LS4";

// The generations whose products use what a pseudo product lists: the oldest installer's files
// its sessions; the later installer's engine, caches, uninstall folder, inventories and
// databases the middle generations' products and the newest generation's (whose uninstallers
// live in that uninstall folder too); the application manager's folder its database.
std::vector<Generation> generationsUsing(std::string_view productName, std::string_view version) {
  if (productName == kInstallerPseudoProduct && version == kOldestInstallerFiles) return {Generation::Oldest};
  if (productName == kInstallerPseudoProduct && version.starts_with("LS5_LS6_")) {
    return {Generation::Middle, Generation::Newest};
  }
  if (productName == "Korvo Application Manager") return {Generation::ApplicationManager};
  return {};
}

enum class OldestSessions { None, Some, Unknown };

// Whether vorn.db holds any session: only a database that is not there, or one read whole,
// tells. A failure is noted in the ledger.
OldestSessions oldestSessions(krvt::RunLedger& ledger) {
  if (ledger.databaseState(FactSource::CollectionDatabase) == krvt::DatabaseState::Missing) return OldestSessions::None;
  VorniSessionGuard vorn(vornCloseSession, krvt::noteFailedClose(ledger, FactSource::CollectionDatabase));
  if (!krvt::openUsableSession(ledger, FactSource::CollectionDatabase, vorn, vornOpenSessionNoCreate)) {
    return OldestSessions::Unknown;
  }
  char** sessions = nullptr;
  const int listed = vornGetCollections(vorn.session, &sessions);
  const bool any = listed == kVorniOK && sessions != nullptr && *sessions != nullptr;
  if (!ledger.checkStoreRead(FactSource::CollectionDatabase, listed) || vorn.close() != kVorniOK) {
    return OldestSessions::Unknown;
  }
  return any ? OldestSessions::Some : OldestSessions::None;
}

}  // namespace

bool KRVTInstaller::removeInstallerRelatedFiles(krvt::RunLedger& ledger, std::string_view productName,
                                                std::string_view version) {
  krvt::appLog("Removing installer related files for '%@' '%@'", {productName, version});
  // An installer's own files stand for "no product of these generations is left": while a
  // fact of one of them could not be settled this run, they stay.
  if (const std::optional<std::string> unsettled = ledger.unsettledFacts(generationsUsing(productName, version))) {
    krvt::appLog("ERROR: Nothing of %@ (%@) is removed: %@", {productName, version, *unsettled});
    return false;
  }
  // The oldest installer's files serve every session of LS3 and LS4 alike: they go once
  // vorn.db holds none, and not before the sessions of the other edition were read.
  if (productName == kInstallerPseudoProduct && version == kOldestInstallerFiles) {
    switch (oldestSessions(ledger)) {
      case OldestSessions::None: break;
      case OldestSessions::Some:
        krvt::appLog("Keeping %@ (%@): vorn.db still holds sessions that use it", {productName, version});
        return true;
      case OldestSessions::Unknown:
        krvt::appLog("ERROR: Nothing of %@ (%@) is removed: whether vorn.db holds sessions is unknown",
                     {productName, version});
        return false;
    }
  }
  // A clean-up asks for several pairs in a row: the list is parsed once, not once per pair.
  const krvt::XmlRootNode list = sharedProductRemovalList();
  if (!list) return false;
  return removeListedProduct(ledger, productName, version, "NULL", list, NamedBy::Engine) != ContentRemoval::Incomplete;
}

bool KRVTInstaller::removeUninstallJSandDB(std::string_view identifier) {
  if (!lexical::isSingleComponent(identifier)) {
    krvt::appLog("ERROR: Not deleting uninstall files of '%@': it is not a single file name", {identifier});
    return false;
  }
  const std::string base = lexical::appendPathComponent(kUninstallScriptFolder, identifier);
  const std::string script = base + ".js";
  const std::string database = base + ".db";
  krvt::appLog("Deleting files : %@ , %@ ", {lexical::lastPathComponent(script), lexical::lastPathComponent(database)});
  const bool scriptGone = removeItemIfPresent(script) != ItemRemoval::Failed;
  const bool databaseGone = removeItemIfPresent(database) != ItemRemoval::Failed;
  return scriptGone && databaseGone;
}

bool KRVTInstaller::removeUninstallAppDBandAlias(std::string_view identifier) {
  const std::string korvoCommon = resolveFolderToken(kKorvoCommonToken);
  krvt::appLog("Deleting uninstall app, uninstall db & custom action.");
  if (!lexical::isAbsolutePath(korvoCommon)) {
    krvt::appLog("ERROR: Not deleting uninstall files of '%@': the folder of [KorvoCommon] is not known", {identifier});
    return false;
  }
  if (!lexical::isSingleComponent(identifier)) {
    krvt::appLog("ERROR: Not deleting uninstall files of '%@': it is not a single file name", {identifier});
    return false;
  }
  const std::string base =
      lexical::appendPathComponent(lexical::appendPathComponent(korvoCommon, "Uninstall"), identifier);
  bool complete = true;
  for (const char* extension : {".db", ".app", ".data"}) {
    complete = removeItemIfPresent(base + extension) != ItemRemoval::Failed && complete;
  }
  return complete;
}
