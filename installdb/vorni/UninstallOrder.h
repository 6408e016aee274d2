// The uninstall order of one suite product of the middle installer generations: the order in
// which its payloads are removed, and for each the payload whose reference count decides
// whether it is removed at all.
//
// The computation reads "Media_db.db" (the suite's payloads) and "pdb.db" (payload rows,
// dependency and upgrade rows) without creating them, writes no row, and closes both
// sessions on every path; closing the payload session refreshes the backup of "vorn.db"
// (pdbCloseSession). Dependants come before what they require, language packs and patches
// before their parent. The same databases give the same order on every run and machine.
//
// Usage: construct, computeOrder() once, read status(), destroy. Not thread-safe; the
// builder owns its nodes.
#pragma once

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "installdb/vorni/OrderTextRules.h"
#include "installdb/vorni/PayloadNode.h"
#include "installdb/vorni/UpgradePairs.h"
#include "installdb/vorni/VorniFlavour.h"
#include "installdb/vorni/VorniSession.h"

// Orders node keys as the flavour's rules order keys.
struct OrderKeyLess {
  OrderTextRules rules;
  bool operator()(const std::string& a, const std::string& b) const { return rules.keyLess(a, b); }
};

// One payload in removal order.
struct OrderEntry {
  std::string payloadID;
  int kind = kPayloadNodePlain;  // PayloadNodeKind
  // The payload itself (kinds 0 and 1), a language pack's parent (2), a patch's parent or,
  // when that is a language pack, the language pack's own parent (3).
  std::string parentID;
};

class UninstallOrderBuilder {
 public:
  // `suiteProductID` is the suite's `ProductID` in "Media_db.db". Opens nothing. A
  // `readOnly` builder opens both databases read-only (no upgrade, no access change) and its
  // close makes no backup of "vorn.db".
  explicit UninstallOrderBuilder(std::string suiteProductID,
                                 VorniFlavour flavour = VorniFlavour::MacOS, bool readOnly = false);
  UninstallOrderBuilder(const UninstallOrderBuilder&) = delete;
  UninstallOrderBuilder& operator=(const UninstallOrderBuilder&) = delete;

  // Appends one entry per payload in removal order. Always returns true; see status() for
  // whether the order was computed.
  [[nodiscard]] bool computeOrder(std::vector<OrderEntry>& order);
  // The graph computation; appends the nodes (owned by the builder) in removal order.
  void buildOrder(std::vector<PayloadNode*>& order);

  // How the last computation ended: 0 computed; 8 the product has no suite payloads (an
  // empty order, as good as computed); 1 "Media_db.db" or "pdb.db" is missing (or the root
  // folder); otherwise the status of the first read that failed (14 busy, 4 damaged, ...),
  // in which case the order may be incomplete and must not be acted on as a whole.
  [[nodiscard]] int status() const { return status_; }

  const std::string suiteProductID;
  // Nodes by the ID under which they were entered (a suite payload's own ID, also when its
  // row was found under an upgraded ID; a patch's own ID), in key order.
  std::map<std::string, std::unique_ptr<PayloadNode>, OrderKeyLess> nodes;

 private:
  struct NotedLink {
    std::string from;
    std::string to;
    int type;
  };

  void enterSuitePayload(VorniSession* payloadSession, const std::string& suitePayloadID);
  void enterNode(const std::string& key, std::unique_ptr<PayloadNode> node);
  [[nodiscard]] PayloadNode* nodeByKey(const std::string& key) const;
  [[nodiscard]] bool resolveUpgrade(VorniSession* payloadSession, const std::string& payloadID, std::string* resolved);
  [[nodiscard]] int readPatches(VorniSession* payloadSession);
  [[nodiscard]] std::vector<NotedLink> gatherLinks(VorniSession* payloadSession);
  void applyLinks(const std::vector<NotedLink>& links);
  void orderNodes(std::vector<PayloadNode*>& order) const;
  void noteFailure(int status);

  OrderTextRules rules_;
  bool readOnly_;
  int status_ = kVorniOK;
  std::optional<UpgradePairs> upgradePairs_;
  // Patch IDs per patched payload, in table order.
  std::map<std::string, std::vector<std::string>> patchesOf_;
};

// The node of a payload's `payloads` row, or null when it cannot be read (*status then says
// why: 8 no such row).
[[nodiscard]] std::unique_ptr<PayloadNode> loadPayloadNode(VorniSession* payloadSession, const std::string& payloadID,
                                                           const OrderTextRules& rules, int* status);

// The Windows tool's upgrade resolution: follows the whole chain of upgrade rows from
// `payloadID` (UpgradePairs::resolveChain). When the rows cannot be read the ID stays as it is
// and the result is true.
[[nodiscard]] bool resolveUpgradeChain(VorniSession* payloadSession, const std::string& payloadID,
                                       std::string* resolvedID);
