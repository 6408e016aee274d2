/*
 * Builds the uninstall order as a graph over one suite's payloads. buildOrder lists the suite's
 * payloads from the media database and reads every patch row once. It enters a node per suite
 * payload, falling back to its upgraded ID, and per patch of it. It then ranks the nodes in key
 * order, turns their dependency rows into links and sorts them. Every read passes its status
 * through noteFailure, so status_ ends as the first failure other than 8, unless an open or the
 * suite listing fails first and ends the build.
 */
#include "installdb/vorni/UninstallOrder.h"

#include <algorithm>

#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniSessionGuard.h"

namespace {

constexpr int kFirstLinkType = kDependencyRequired;
constexpr int kLastLinkType = kDependencyLoadLangPack;

// Required, Critical and Recommended link a dependant to what it needs; every other gathered type
// runs the other way in applyLinks.
[[nodiscard]] bool isRequirement(int type) {
  return type == kDependencyRequired || type == kDependencyCritical || type == kDependencyRecommended;
}

}  // namespace

std::unique_ptr<PayloadNode> loadPayloadNode(VorniSession* payloadSession, const std::string& payloadID,
                                             const OrderTextRules& rules, int* status) {
  PdbPayloadInfo info;
  *status = pdbGetPayload(payloadSession, payloadID.c_str(), &info);
  if (*status != kVorniOK) return nullptr;
  return std::make_unique<PayloadNode>(rules.held(info.payloadID), rules.held(info.productName), rules);
}

// An empty upgrade table also makes read return 8, so then, too, the ID stays unchanged and the
// result is true.
bool resolveUpgradeChain(VorniSession* payloadSession, const std::string& payloadID,
                         std::string* resolvedID) {
  *resolvedID = payloadID;
  if (payloadID.empty()) return false;
  UpgradePairs pairs;
  if (payloadSession == nullptr || payloadSession->store == nullptr ||
      pairs.read(*payloadSession->store) != kVorniOK) {
    return true;
  }
  return pairs.resolveChain(payloadID, resolvedID);
}

UninstallOrderBuilder::UninstallOrderBuilder(std::string suiteProductID, VorniFlavour flavour, bool readOnly)
    : suiteProductID(std::move(suiteProductID)),
      nodes(OrderKeyLess{OrderTextRules(flavour)}),
      rules_(flavour),
      readOnly_(readOnly) {}

// Keeps only the first real failure: statuses 8, 14, 4 in that order leave status_ at 14.
void UninstallOrderBuilder::noteFailure(int status) {
  if (status != kVorniOK && status != kVorniNotFound && status_ == kVorniOK) status_ = status;
}

bool UninstallOrderBuilder::computeOrder(std::vector<OrderEntry>& order) {
  std::vector<PayloadNode*> removalOrder;
  buildOrder(removalOrder);
  for (const PayloadNode* node : removalOrder) {
    const PayloadNode* parent = node;
    if (node->kind == kPayloadNodeLanguagePack) {
      parent = node->parentOfKind(false);
    } else if (node->kind == kPayloadNodePatch) {
      parent = node->parentOfKind(true);
      // A patch of a language pack is reported under the language pack's own parent, one level
      // further up.
      if (parent->kind == kPayloadNodeLanguagePack) parent = parent->parentOfKind(false);
    }
    order.push_back(OrderEntry{node->payloadID, node->kind, parent->payloadID});
  }
  return true;
}

// Resets all state, including the cached upgrade pairs, so a second call starts from scratch.
void UninstallOrderBuilder::buildOrder(std::vector<PayloadNode*>& order) {
  nodes.clear();
  patchesOf_.clear();
  upgradePairs_.reset();
  status_ = kVorniOK;

  VorniSessionGuard media(readOnly_ ? vorniCloseReadOnlySession : mdbCloseSession);
  int opened = media.open(readOnly_ ? mdbOpenSessionReadOnly : mdbOpenSessionNoCreate);
  if (opened != kVorniOK) {
    // A missing database must not read as a product without payloads.
    status_ = opened == kVorniNotFound ? kVorniNotOpen : opened;
    return;
  }
  char** suitePayloads = nullptr;
  const std::string product = rules_.held(suiteProductID);
  // A product without suite payloads gives 8 here: status 8 and an empty order, and the payload
  // database is never opened.
  const int listed = mdbGetProductPayloads(media.session, product.c_str(), &suitePayloads);
  if (listed != kVorniOK) {
    status_ = listed;
    return;
  }
  VorniSessionGuard payloads(readOnly_ ? vorniCloseReadOnlySession : pdbCloseSession);
  opened = payloads.open(readOnly_ ? pdbOpenSessionReadOnly : pdbOpenSessionNoCreate);
  if (opened != kVorniOK) {
    status_ = opened == kVorniNotFound ? kVorniNotOpen : opened;
    return;
  }
  // The patch rows must be in patchesOf_ before enterSuitePayload looks up each suite payload's
  // patches.
  noteFailure(readPatches(payloads.session));
  for (char** entry = suitePayloads; *entry != nullptr; ++entry) {
    enterSuitePayload(payloads.session, rules_.held(*entry));
  }
  int rank = 0;
  // Ranks 0 to n-1 follow the map's key order, which depends only on the keys and the flavour's
  // rules, so they repeat from run to run.
  for (auto& [key, node] : nodes) node->placeInGraph(rank++, nodes.size());
  // Links need every node in place: applyLinks drops a link with an end outside the map.
  applyLinks(gatherLinks(payloads.session));
  noteFailure(media.close());
  orderNodes(order);
  noteFailure(payloads.close());
}

int UninstallOrderBuilder::readPatches(VorniSession* payloadSession) {
  // One pass over the patch rows, in table order, instead of one scan of the unindexed
  // `PayloadIDb` column per suite payload.
  std::vector<std::string> cells;
  int columns = 0;
  const int status = payloadSession->store->queryTexts(
      &cells, &columns, "SELECT PayloadID, PayloadIDb FROM dependencies WHERE type = %d",
      static_cast<int>(kDependencyLoadPatch));
  // Cells come two per row, patch then patched payload: rows (P1, A) and (P2, A) give
  // patchesOf_[A] = {P1, P2}. An odd last cell is ignored.
  for (std::size_t cell = 0; cell + 1 < cells.size(); cell += 2) {
    patchesOf_[rules_.held(cells[cell + 1])].push_back(rules_.held(cells[cell]));
  }
  return status;
}

bool UninstallOrderBuilder::resolveUpgrade(VorniSession* payloadSession, const std::string& payloadID,
                                           std::string* resolved) {
  // The upgrade rows are read at most once per buildOrder; a failed or empty read leaves an empty
  // map, under which every ID resolves to itself.
  if (!upgradePairs_) {
    upgradePairs_.emplace();
    noteFailure(upgradePairs_->read(*payloadSession->store));
  }
  if (rules_.flavour() == VorniFlavour::Windows) return upgradePairs_->resolveChain(payloadID, resolved);
  return upgradePairs_->resolveOneStep(payloadID, resolved);
}

void UninstallOrderBuilder::enterSuitePayload(VorniSession* payloadSession, const std::string& suitePayloadID) {
  int status = kVorniOK;
  std::unique_ptr<PayloadNode> node = loadPayloadNode(payloadSession, suitePayloadID, rules_, &status);
  noteFailure(status);
  if (node == nullptr) {
    // A payload replaced by an upgrade is listed under the ID it was upgraded to.
    std::string resolved;
    // A missing row whose ID cannot be resolved, or resolves to itself, leaves the payload out;
    // its 8 was not recorded as a failure.
    if (!resolveUpgrade(payloadSession, suitePayloadID, &resolved) || resolved == suitePayloadID) return;
    node = loadPayloadNode(payloadSession, resolved, rules_, &status);
    noteFailure(status);
    if (node == nullptr) return;
  }
  // The node is keyed by the suite ID even when its row came from the upgraded ID, and patches are
  // looked up under that suite ID too.
  enterNode(suitePayloadID, std::move(node));
  const auto patches = patchesOf_.find(suitePayloadID);
  if (patches == patchesOf_.end()) return;
  for (const std::string& patchID : patches->second) {
    std::unique_ptr<PayloadNode> patch = loadPayloadNode(payloadSession, patchID, rules_, &status);
    noteFailure(status);
    if (patch != nullptr) enterNode(patchID, std::move(patch));
  }
}

void UninstallOrderBuilder::enterNode(const std::string& key, std::unique_ptr<PayloadNode> node) {
  // A second node under a key that OrderKeyLess finds equal replaces the first, as when a patch is
  // also listed as a suite payload.
  nodes[key] = std::move(node);
}

PayloadNode* UninstallOrderBuilder::nodeByKey(const std::string& key) const {
  const auto found = nodes.find(key);
  return found == nodes.end() ? nullptr : found->second.get();
}

std::vector<UninstallOrderBuilder::NotedLink> UninstallOrderBuilder::gatherLinks(VorniSession* payloadSession) {
  std::vector<NotedLink> links;
  for (const auto& [key, node] : nodes) {
    for (int type = kFirstLinkType; type <= kLastLinkType; ++type) {
      char** targets = nullptr;
      const int status = pdbGetPayloadDependency(payloadSession, key.c_str(), type, &targets);
      noteFailure(status);
      for (char** target = targets; *target != nullptr; ++target) {
        links.push_back(NotedLink{key, rules_.held(*target), type});
      }
    }
  }
  return links;
}

void UninstallOrderBuilder::applyLinks(const std::vector<NotedLink>& links) {
  for (const NotedLink& link : links) {
    PayloadNode* from = nodeByKey(link.from);
    PayloadNode* to = nodeByKey(link.to);
    if (from == nullptr || to == nullptr) continue;
    // K requires B: B gets the in-link. K is a patch or language pack of B: K gets it, and B
    // becomes K's parent.
    if (isRequirement(link.type)) {
      from->addOutLink(*to, link.type);
    } else {
      to->addOutLink(*from, link.type);
    }
  }
}

void UninstallOrderBuilder::orderNodes(std::vector<PayloadNode*>& order) const {
  std::vector<PayloadNode*> sorted;
  sorted.reserve(nodes.size());
  // Levels are computed in key order before sorting: where links form cycles a level depends
  // on where its computation starts, and it must not depend on the sort's comparisons.
  for (const auto& [key, node] : nodes) {
    (void)node->level();  // computed and kept by the node
    sorted.push_back(node.get());
  }
  // The stable sort keeps key order among nodes that neither precedes, so the result stays the
  // same from run to run.
  std::stable_sort(sorted.begin(), sorted.end(), PayloadNode::precedes);
  PayloadOrderList output(nodes.size());
  std::vector<PayloadNode*> languagePacks;
  std::vector<PayloadNode*> patches;
  for (PayloadNode* node : sorted) {
    if (node->kind == kPayloadNodePatch) {
      patches.push_back(node);
    } else if (node->kind == kPayloadNodeLanguagePack) {
      languagePacks.push_back(node);
    } else {
      output.append(node);
    }
  }
  // A language pack or patch whose parent is not in the list when its turn comes (a language
  // pack of a patch, a patch of a patch placed later) is left out of the order.
  for (PayloadNode* pack : languagePacks) insertAfterParent(output, pack, pack->parentOfKind(false));
  for (PayloadNode* patch : patches) insertAfterParent(output, patch, patch->parentOfKind(true));
  const std::vector<PayloadNode*> placed = output.nodes();
  // The list is reversed into removal order, which puts each inserted language pack or patch
  // before its parent.
  order.insert(order.end(), placed.rbegin(), placed.rend());
}
