/*
 * Loads, on a detached worker thread, an installer's payload list and the installed and upgraded
 * state of each payload, then posts a completion notification carrying the installer, the payloads
 * and the statuses. initWithInstaller creates the loader, whose two result fields start as empty
 * placeholders, and starts loadThread. loadThread copies the payloads, opens an install-database
 * session when the payloads yield a collection ID, and asks statusesForPayloads for the statuses.
 * It then replaces both fields and posts them. The worker's capture keeps the loader alive until
 * loading ends, so callers may drop the loader they get back.
 */
#include "macapp/KRVTInstallerDetailsLoader.h"

#include <unordered_set>

#include "installdb/VornInterface.h"
#include "installdb/VorniSession.h"
#include "macapp/engine/OpenSession.h"
#include "platform/mac/ui/Application.h"

namespace {

// Empty values that the result fields alias, with no owner, before loading ends. Their pointers
// are therefore never null.
const std::vector<KRVTPayloadProxy> kNoProxies;
const KRVTPayloadStatuses kNoStatuses;

}  // namespace

const std::string& KRVTInstallerDetailsLoader::loadCompleteNotificationName() {
  static const std::string name = "KRVTInstallerDetailsLoaderLoadComplete";
  return name;
}

const std::string& KRVTInstallerDetailsLoader::loadCompleteNotificatioInstallerKey() {
  static const std::string key = "installer";
  return key;
}

const std::string& KRVTInstallerDetailsLoader::loadCompleteNotificationPayloadsKey() {
  static const std::string key = "payloads";
  return key;
}

const std::string& KRVTInstallerDetailsLoader::loadCompleteNotificationStatusesKey() {
  static const std::string key = "payloadStatuses";
  return key;
}

// The returned loader is dropped here; the copy captured by the worker keeps it alive until
// loadThread returns.
void KRVTInstallerDetailsLoader::loadDetailsForInstaller(const std::shared_ptr<KRVTInstaller>& installer) {
  initWithInstaller(installer);
}

// The two result fields start as non-owning aliases of the empty statics, so readers before
// completion see empty data.
KRVTInstallerDetailsLoader::KRVTInstallerDetailsLoader(std::shared_ptr<KRVTInstaller> installer)
    : _installer(std::move(installer)),
      _payloadProxies(std::shared_ptr<const std::vector<KRVTPayloadProxy>>(), &kNoProxies),
      _payloadStatuses(std::shared_ptr<const KRVTPayloadStatuses>(), &kNoStatuses) {}

std::shared_ptr<KRVTInstallerDetailsLoader> KRVTInstallerDetailsLoader::initWithInstaller(
    std::shared_ptr<KRVTInstaller> installer) {
  // A null installer starts nothing and returns null.
  if (!installer) return nullptr;
  std::shared_ptr<KRVTInstallerDetailsLoader> loader(new KRVTInstallerDetailsLoader(installer));
  // The lambda holds its own copy of the loader, so the load runs to the end even if the caller
  // discards the result.
  macplat::WorkerThread::detach([loader, installer] { loader->loadThread(installer); });
  return loader;
}

KRVTPayloadStatuses KRVTInstallerDetailsLoader::statusesForPayloads(const std::vector<KRVTPayloadProxy>& proxies,
                                                                     const std::optional<std::string>& collectionID,
                                                                     VorniSession* session) {
  // Without a collection ID (a payload of the installation has no code) no collection can be
  // the installation's, so nothing is queried and nothing counts as installed.
  const bool haveCollection = collectionID && !collectionID->empty();
  // A query also needs a session. A collection ID with a null session is the case of a database
  // that loadThread could not open.
  const bool query = haveCollection && session;
  // The originals of every upgrade pair, read once for all proxies; a failed read counts as
  // no upgrade at all.
  std::unordered_set<std::string> upgradedAway;
  if (query) {
    char** pairs = nullptr;
    if (vornGetUpgradedPayloadsKeysAndValues(session, &pairs) == 0 && pairs) {
      // The array holds key/value pairs back to back and ends at the first null key or value; only
      // the keys are kept. For example, {A, B, C, D, null} adds A and C.
      for (char** pair = pairs; pair[0] && pair[1]; pair += 2) upgradedAway.insert(pair[0]);
    }
  }
  KRVTPayloadStatuses statuses;
  for (const KRVTPayloadProxy& proxy : proxies) {
    KRVTPayloadStatus status;
    const auto properties = proxy.installerProperties();
    // Only payloads whose KorvoCode property is present and set are looked up; the others keep a
    // default-constructed status.
    const auto code = properties.find("KorvoCode");
    // A database that could not be opened leaves every record empty.
    if (code != properties.end() && code->second && (query || !haveCollection)) {
      const std::string& payloadID = *code->second;
      // With no collection ID at all, the record is still written: installed stays false, and
      // upgraded is false because upgradedAway is then empty.
      bool installed = false;
      if (query) {
        char** collections = nullptr;
        // The payload counts as installed when any collection listed for it equals the
        // installation's collection ID. The scan stops at the first match or at the null that ends
        // the array.
        if (vornGetPayloadCollectionsAcrossUpgrades(session, 2, payloadID.c_str(), &collections) == 0 &&
            collections) {
          for (char** collection = collections; *collection && !installed; ++collection)
            installed = *collectionID == *collection;
        }
      }
      status.installed = installed;
      status.upgraded = upgradedAway.count(payloadID) > 0;
    }
    // Statuses are keyed by payload path. A second proxy with the same path keeps the first
    // status, because emplace does not overwrite.
    statuses.emplace(proxy.path(), status);
  }
  return statuses;
}

void KRVTInstallerDetailsLoader::loadThread(const std::shared_ptr<KRVTInstaller>& installer) {
  // The payloads are copied once into a shared immutable vector, which the notification can hand
  // out without copying again.
  auto proxies = std::make_shared<const std::vector<KRVTPayloadProxy>>(installer->payloads());
  const std::optional<std::string> collectionID = KRVTInstaller::collectionIDForPayloads(*proxies);
  std::shared_ptr<const KRVTPayloadStatuses> statuses;
  if (collectionID && !collectionID->empty()) {
    // The loader's own session, closed before the result is posted.
    VorniSession* session = nullptr;
    // A non-zero status passes a null session, so every payload that has a code keeps an empty
    // record.
    const int status = vornOpenSessionNoCreate(&session);
    krvt::OpenSession open(session, vornCloseSession, "vorn.db");
    statuses = std::make_shared<const KRVTPayloadStatuses>(
        statusesForPayloads(*proxies, collectionID, status == 0 ? open.get() : nullptr));
  } else {
    // Without a collection ID no database is opened, and every payload that has a code gets
    // installed and upgraded both false.
    statuses = std::make_shared<const KRVTPayloadStatuses>(statusesForPayloads(*proxies, collectionID, nullptr));
  }
  // Both fields are replaced only after both values are fully built.
  _payloadProxies = proxies;
  _payloadStatuses = statuses;

  // The installer is the sender, and all three results go into the user info under the key names
  // defined above.
  macplat::NotificationCenter::shared().post(loadCompleteNotificationName(), installer.get(),
                                             {{loadCompleteNotificatioInstallerKey(), installer},
                                              {loadCompleteNotificationPayloadsKey(), _payloadProxies},
                                              {loadCompleteNotificationStatusesKey(), _payloadStatuses}});
}
