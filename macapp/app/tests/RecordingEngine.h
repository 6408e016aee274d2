// A clean-up engine for the dispatch tests that records the calls it gets and lists what the
// test sets per prefix.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "macapp/app/KRVTInstallersController.h"

namespace macapp_test {

using Kind = KRVTInstaller::Kind;

// Wraps the path and name in a shared installer entry with an empty XmlRootNode, so a test can
// fill a prefix's list with entries that carry only a name and a kind.
inline std::shared_ptr<KRVTInstaller> entry(std::string path, std::string name, Kind kind = Kind::Unclassified) {
  return std::make_shared<KRVTInstaller>(std::move(path), std::move(name), krvt::XmlRootNode(), kind);
}

// Each override appends one line, a short verb and the entry's name, to calls and does nothing
// else, so a test checks both which steps ran and in what order by comparing the whole vector.
class RecordingEngine : public DispatchEngine {
 public:
  std::vector<std::string> calls;
  // Keyed by prefix; operator[] inserts an empty list for a prefix no test set, so such a prefix
  // reads as one with no installers.
  std::map<std::string, std::vector<std::shared_ptr<KRVTInstaller>>> lists;
  bool listUsable = true;
  // The backup override records "backup" before returning this flag, so a failed backup still
  // shows in calls.
  bool backupSucceeds = true;

  // The prefix is recorded before the lookup, so a prefix that yields no entries still appears in
  // calls.
  std::vector<std::shared_ptr<KRVTInstaller>> residentInstallers(krvt::RunLedger&, std::string_view prefix) override {
    calls.push_back("list " + std::string(prefix));
    return lists[std::string(prefix)];
  }
  void cleanSVM(krvt::RunLedger&, const KRVTInstaller& e) override { calls.push_back("SVM " + e.name()); }
  void cleanKVQ(krvt::RunLedger&, const KRVTInstaller& e) override { calls.push_back("KVQ " + e.name()); }
  void cleanRUZ(krvt::RunLedger&, const KRVTInstaller& e) override { calls.push_back("RUZ " + e.name()); }
  void fixHostFile(const KRVTInstaller& e) override { calls.push_back("hosts " + e.name()); }
  void cleanFromVorn(krvt::RunLedger&, const KRVTInstaller& e) override { calls.push_back("vorn " + e.name()); }
  void cleanFromPdb(krvt::RunLedger&, const KRVTInstaller& e) override { calls.push_back("pdb " + e.name()); }
  void cleanFromZTdb(krvt::RunLedger&, const KRVTInstaller& e) override { calls.push_back("zt " + e.name()); }
  void launch(const KRVTInstaller& e) override { calls.push_back("launch " + e.name()); }
  bool productRemovalListUsable() override { return listUsable; }
  bool createBackupOfZTDBPDBandMediaDB() override {
    calls.push_back("backup");
    return backupSucceeds;
  }
  void removeInstallerRelatedFiles(krvt::RunLedger&, std::string_view name, std::string_view version) override {
    calls.push_back("files " + std::string(name) + " " + std::string(version));
  }
  void performCleanupForPDBbasedProducts(krvt::RunLedger&) override { calls.push_back("pdb-based"); }
  void removeAllUpdaterInventories(krvt::RunLedger&) override { calls.push_back("inventories"); }
};

}  // namespace macapp_test
