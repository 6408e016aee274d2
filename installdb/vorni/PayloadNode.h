// One payload of the uninstall-order graph, with the links that the payload database's
// dependency rows make between payloads, its depth in the requirement graph, and the
// comparison that orders payloads for removal.
//
// Links are kept in maps ordered by the linked node's key (its rank among the builder's keys),
// never by address, so that every walk over them, and so the whole order, is the same on every
// run. Nodes are owned by the UninstallOrderBuilder and used by its one thread.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "installdb/vorni/OrderTextRules.h"

enum PayloadNodeKind {
  kPayloadNodePlain = 0,
  kPayloadNodeRequired = 1,  // required by another payload
  kPayloadNodeLanguagePack = 2,
  kPayloadNodePatch = 3,
};

class PayloadNode;

struct PayloadNodeKeyOrder {
  bool operator()(const PayloadNode* a, const PayloadNode* b) const;
};

// Linked node -> DependencyType of the link (3 to 7).
using PayloadLinkMap = std::map<PayloadNode*, int, PayloadNodeKeyOrder>;

class PayloadNode {
 public:
  // `payloadID` and `productName` are the columns of the payload's `payloads` row, held as
  // `rules` hold texts.
  PayloadNode(std::string payloadID, std::string productName, const OrderTextRules& rules);
  PayloadNode(const PayloadNode&) = delete;
  PayloadNode& operator=(const PayloadNode&) = delete;

  // Gives the node its rank in the builder's key order and the number of nodes in the graph.
  // Every node of a graph is placed before any link is made.
  void placeInGraph(int keyRank, std::size_t graphSize);
  [[nodiscard]] int keyRank() const { return keyRank_; }

  // Records a link from this node to `target` (and the matching in-link of `target`) unless
  // one exists already: the first link between two nodes in one direction stays, also for
  // the target's weight and kind.
  void addOutLink(PayloadNode& target, int type);
  // Records a link from `source` into this node unless one exists, and applies it: Required
  // (3), Critical (4) and Recommended (5) raise the weight to at least 2, 3 and 1 and make a
  // plain node kind 1; loadPatch (6) makes a plain node a patch, loadLangPack (7) a language
  // pack.
  void addInLink(PayloadNode& source, int type);

  // The patch's parent (`patch` set, kind 3) or the language pack's parent (`patch` clear,
  // kind 2): the source of the first in-link of the matching type in key order, taken once.
  // Null for a node of another kind.
  [[nodiscard]] const PayloadNode* parentOfKind(bool patch) const;

  // Depth in the link graph: 0 without weight, else 1 + the deepest source of an in-link of
  // any type; an in-link from a node whose level is being computed (a cycle) contributes
  // nothing, and a node none of whose in-links contributes has level 0. Computed once.
  [[nodiscard]] int level() const;

  // Negative when `a` sorts first: deeper first, heavier first, then patches by their parents
  // and language packs by their parents, then by product name and payload ID without regard
  // to case (OrderTextRules). A chain of parents that loops yields 0 once it is deeper than
  // the graph has nodes, so the comparison ends on any stored data.
  [[nodiscard]] static int compare(const PayloadNode& a, const PayloadNode& b);
  [[nodiscard]] static bool precedes(const PayloadNode* a, const PayloadNode* b) { return compare(*a, *b) < 0; }

  std::string payloadID;
  std::string productName;
  PayloadLinkMap outLinks;
  PayloadLinkMap inLinks;
  int kind = kPayloadNodePlain;
  int weight = 0;  // the strongest requirement pointing at the node: 0 none, 1, 2, 3

 private:
  [[nodiscard]] static int compareNames(const PayloadNode& a, const PayloadNode& b);

  int keyRank_ = 0;
  std::size_t graphSize_ = 1;
  std::string foldedName_;
  std::string foldedID_;
  mutable int level_ = -1;
  mutable bool levelInProgress_ = false;
  mutable std::optional<const PayloadNode*> patchParent_;
  mutable std::optional<const PayloadNode*> languagePackParent_;
};

// The output list of the order while language packs and patches are placed: nodes in order,
// with their positions indexed by key rank.
class PayloadOrderList {
 public:
  explicit PayloadOrderList(std::size_t graphSize) : positions_(graphSize) {}

  void append(PayloadNode* node);
  [[nodiscard]] bool contains(const PayloadNode* node) const;
  // Removes `node` wherever it is and puts it right after `parent`, which must be in the list
  // and must not be `node`.
  void moveAfter(PayloadNode* node, const PayloadNode* parent);
  [[nodiscard]] std::vector<PayloadNode*> nodes() const { return {list_.begin(), list_.end()}; }

 private:
  std::list<PayloadNode*> list_;
  std::vector<std::optional<std::list<PayloadNode*>::iterator>> positions_;
};

// When `parent` is in the list, removes `node` from it and inserts it right after `parent`;
// otherwise does nothing.
void insertAfterParent(PayloadOrderList& list, PayloadNode* node, const PayloadNode* parent);
