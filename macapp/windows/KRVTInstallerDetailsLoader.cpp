#include "macapp/windows/KRVTInstallerDetailsLoader.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/VorniSession.h"
#include "macapp/support/FailedCloseLog.h"
#include "platform/mac/ui/Application.h"

namespace {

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

void KRVTInstallerDetailsLoader::loadDetailsForInstaller(const std::shared_ptr<KRVTInstaller>& installer) {
  initWithInstaller(installer);
}

KRVTInstallerDetailsLoader::KRVTInstallerDetailsLoader(std::shared_ptr<KRVTInstaller> installer)
    : _installer(std::move(installer)),
      _payloadProxies(std::shared_ptr<const std::vector<KRVTPayloadProxy>>(), &kNoProxies),
      _payloadStatuses(std::shared_ptr<const KRVTPayloadStatuses>(), &kNoStatuses) {}

std::shared_ptr<KRVTInstallerDetailsLoader> KRVTInstallerDetailsLoader::initWithInstaller(
    std::shared_ptr<KRVTInstaller> installer) {
  if (!installer) return nullptr;
  std::shared_ptr<KRVTInstallerDetailsLoader> loader(new KRVTInstallerDetailsLoader(installer));
  macplat::WorkerThread::detach([loader, installer] { loader->loadThread(installer); });
  return loader;
}

KRVTPayloadStatuses KRVTInstallerDetailsLoader::statusesForPayloads(const std::vector<KRVTPayloadProxy>& proxies,
                                                                     const std::optional<std::string>& collectionID,
                                                                     VorniSession* session) {
  // Without a collection ID (a payload of the installation has no code) no collection can be
  // the installation's, so nothing is queried and nothing counts as installed.
  const bool haveCollection = collectionID && !collectionID->empty();
  const bool query = haveCollection && session;
  // The upgrade pairs and the collection's installed payloads are read once for all proxies:
  // "the collection holds K or a payload upgraded to K" is then a look-up, where asking
  // vorn.db for K's collections scans its memberships once per proxy. The per-proxy query
  // stays for when either read fails, so the answer never depends on which way was taken.
  // A failed read of the pairs counts as no payload upgraded.
  std::unordered_set<std::string> upgradedAway;
  std::unordered_multimap<std::string, std::string> originalsOf;  // upgraded -> original
  std::unordered_set<std::string> held;
  bool heldKnown = false;
  if (query) {
    // Status 8 is a read that found nothing: an empty list, not a failure.
    const auto read = [](int status, char** list) { return (status == 0 || status == 8) && list; };
    char** pairs = nullptr;
    const int pairsStatus = vornGetUpgradedPayloadsKeysAndValues(session, &pairs);
    const bool pairsRead = read(pairsStatus, pairs);
    if (pairsRead) {
      for (char** pair = pairs; pair[0] && pair[1]; pair += 2) {
        upgradedAway.insert(pair[0]);
        originalsOf.emplace(pair[1], pair[0]);
      }
    }
    char** payloads = nullptr;
    const int payloadsStatus = pairsRead ? vornGetCollectionPayloads(session, 2, collectionID->c_str(), &payloads) : -1;
    if (pairsRead && read(payloadsStatus, payloads)) {
      for (char** payload = payloads; *payload; ++payload) held.insert(*payload);
      heldKnown = true;
    }
  }
  const auto installedIn = [&](const std::string& payloadID) {
    if (heldKnown) {
      if (held.count(payloadID)) return true;
      const auto [first, last] = originalsOf.equal_range(payloadID);
      return std::any_of(first, last, [&](const auto& pair) { return held.count(pair.second) > 0; });
    }
    char** collections = nullptr;
    if (vornGetPayloadCollectionsAcrossUpgrades(session, 2, payloadID.c_str(), &collections) != 0 || !collections)
      return false;
    for (char** collection = collections; *collection; ++collection)
      if (*collectionID == *collection) return true;
    return false;
  };
  KRVTPayloadStatuses statuses;
  for (const KRVTPayloadProxy& proxy : proxies) {
    KRVTPayloadStatus status;
    const auto properties = proxy.installerProperties();
    const auto code = properties.find("KorvoCode");
    // A database that could not be opened leaves every record empty.
    if (code != properties.end() && code->second && (query || !haveCollection)) {
      const std::string& payloadID = *code->second;
      status.installed = query && installedIn(payloadID);
      status.upgraded = upgradedAway.count(payloadID) > 0;
    }
    statuses.emplace(proxy.path(), status);
  }
  return statuses;
}

void KRVTInstallerDetailsLoader::loadThread(const std::shared_ptr<KRVTInstaller>& installer) {
  auto proxies = std::make_shared<const std::vector<KRVTPayloadProxy>>(installer->payloads());
  const std::optional<std::string> collectionID = KRVTInstaller::collectionIDForPayloads(*proxies);
  std::shared_ptr<const KRVTPayloadStatuses> statuses;
  if (collectionID && !collectionID->empty()) {
    // The loader's own session, closed before the result is posted.
    VorniSession* session = nullptr;
    const int status = vornOpenSessionNoCreate(&session);
    VorniSessionGuard open(session, vornCloseSession, krvt::logFailedClose("vorn.db"));
    statuses = std::make_shared<const KRVTPayloadStatuses>(
        statusesForPayloads(*proxies, collectionID, status == 0 ? open.session : nullptr));
  } else {
    statuses = std::make_shared<const KRVTPayloadStatuses>(statusesForPayloads(*proxies, collectionID, nullptr));
  }
  _payloadProxies = proxies;
  _payloadStatuses = statuses;

  macplat::NotificationCenter::shared().post(loadCompleteNotificationName(), installer.get(),
                                             {{loadCompleteNotificatioInstallerKey(), installer},
                                              {loadCompleteNotificationPayloadsKey(), _payloadProxies},
                                              {loadCompleteNotificationStatusesKey(), _payloadStatuses}});
}
