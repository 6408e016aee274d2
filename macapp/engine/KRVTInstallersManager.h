// Discovery of the installations on the machine for one edition group ("1." to "12."): the
// desktop application or the application manager, the host-file fix, the credential store,
// the oldest generation's collections (vorn.db), the middle generations' products (pdb.db
// with their DE versions from Media_db.db) and the newest generation's products (ztnuv.db).
//
// Entries are shared between successive lists: for as long as the manager lives one path
// always gives the same entry, with the name it got when it was first made (the host-file
// entry excepted, made anew each time). IDs and codes read from the databases become path
// components only when they are one safe component; anything else is left out with a log
// line.
//
// Thread safety: main thread only (the folder tokens switch the process's effective user).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "macapp/engine/KRVTInstaller.h"

class KRVTInstallersManager {
 public:
  // The entries of the edition group whose prefix is `prefix` ("2." and "2" both give group
  // 2), in this order: desktop application or manager, host-file fix, credential store,
  // collections, middle-generation products, newest-generation products. The databases are
  // judged, and their failures noted, in `ledger`; a product whose facts cannot be read is left
  // out and noted there, so that what stands for its generation being empty stays.
  [[nodiscard]] std::vector<std::shared_ptr<KRVTInstaller>> residentInstallers(krvt::RunLedger& ledger,
                                                                               std::string_view prefix);

 private:
  // The stored entry for `path`, else a new one (named by the installer folder when the path
  // exists, else `name`), stored under its path.
  [[nodiscard]] std::shared_ptr<KRVTInstaller> seenOrNew(const std::string& path, const std::string& name,
                                                         KRVTInstaller::Kind kind);
  // As seenOrNew, but a new entry always gets `name`: the fixed entries' names never come from
  // files that a user may write.
  [[nodiscard]] std::shared_ptr<KRVTInstaller> seenOrFixed(const std::string& path, const std::string& name,
                                                           KRVTInstaller::Kind kind);

  void appendDesktopOrManager(std::vector<std::shared_ptr<KRVTInstaller>>& list);
  void appendCollections(krvt::RunLedger& ledger, std::vector<std::shared_ptr<KRVTInstaller>>& list, int group);
  void appendMiddleGenerationProducts(krvt::RunLedger& ledger, std::vector<std::shared_ptr<KRVTInstaller>>& list,
                                      int group);
  void appendNewestGenerationProducts(krvt::RunLedger& ledger, std::vector<std::shared_ptr<KRVTInstaller>>& list);

  std::unordered_map<std::string, std::shared_ptr<KRVTInstaller>> _seenInstallers{16};
};
