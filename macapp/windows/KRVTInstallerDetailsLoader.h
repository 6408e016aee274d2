// Loads, on a worker thread, which payloads of an oldest-generation installation are still
// installed and which of them were upgraded, and posts "KRVTInstallerDetailsLoaderLoadComplete"
// with the result. The installation's collection in vorn.db is the one whose ID is the
// digest of its payload codes (KRVTInstaller::collectionIDForPayloads).
//
// Lifetime and threads: a loader is always held by a std::shared_ptr; its worker thread holds
// one too, so the loader lives until its thread has posted and ended, whoever else lets it
// go. The loader's results are written only by its thread before the notification is posted
// and read only after it. The load opens a vorn.db session of its own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "macapp/engine/KRVTInstaller.h"
#include "macapp/engine/KRVTPayloadProxy.h"

struct VorniSession;

// The status record of one payload: both values unset for a payload without "KorvoCode".
struct KRVTPayloadStatus {
  std::optional<bool> installed;
  std::optional<bool> upgraded;
};

// Status records by payload proxy (a proxy is identified by its path).
using KRVTPayloadStatuses = std::map<std::string, KRVTPayloadStatus>;

class KRVTInstallerDetailsLoader {
 public:
  // The notification and the keys of its user information. The values are a
  // std::shared_ptr<KRVTInstaller> ("installer"), a
  // std::shared_ptr<const std::vector<KRVTPayloadProxy>> ("payloads") and a
  // std::shared_ptr<const KRVTPayloadStatuses> ("payloadStatuses"); the sender is the
  // installation's KRVTInstaller object.
  static const std::string& loadCompleteNotificationName();
  static const std::string& loadCompleteNotificatioInstallerKey();
  static const std::string& loadCompleteNotificationPayloadsKey();
  static const std::string& loadCompleteNotificationStatusesKey();

  // Starts a loader for the installation and lets it go; its thread keeps it alive.
  static void loadDetailsForInstaller(const std::shared_ptr<KRVTInstaller>& installer);

  // A loader for the installation whose worker thread has started; null for no installation.
  static std::shared_ptr<KRVTInstallerDetailsLoader> initWithInstaller(std::shared_ptr<KRVTInstaller> installer);

  KRVTInstallerDetailsLoader(const KRVTInstallerDetailsLoader&) = delete;
  KRVTInstallerDetailsLoader& operator=(const KRVTInstallerDetailsLoader&) = delete;

  // Empty until the load has ended.
  const std::vector<KRVTPayloadProxy>& payloads() const { return *_payloadProxies; }
  const KRVTPayloadStatuses& payloadStatuses() const { return *_payloadStatuses; }

  // The load, on the worker thread: reads the proxies and their statuses, then posts the
  // notification from this thread (which waits until the main thread has handled it).
  void loadThread(const std::shared_ptr<KRVTInstaller>& installer);

  // The statuses of `proxies` for the collection `collectionID` in an open vorn.db session
  // (null: vorn.db could not be opened, so every record stays empty). Without a collection ID
  // (a proxy without a code) nothing is queried and every payload with a code counts as not
  // installed and not upgraded.
  static KRVTPayloadStatuses statusesForPayloads(const std::vector<KRVTPayloadProxy>& proxies,
                                                 const std::optional<std::string>& collectionID,
                                                 VorniSession* session);

 private:
  explicit KRVTInstallerDetailsLoader(std::shared_ptr<KRVTInstaller> installer);

  std::shared_ptr<KRVTInstaller> _installer;
  std::shared_ptr<const std::vector<KRVTPayloadProxy>> _payloadProxies;
  std::shared_ptr<const KRVTPayloadStatuses> _payloadStatuses;
};
