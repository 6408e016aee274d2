/*
 * Builds and orders the payload dependency graph. Each link is stored on both of its nodes, and
 * each incoming dependency type raises the target's weight or sets its kind. level() derives a
 * depth over incoming links and memoises it, and compare() orders by level, weight, patch or
 * language-pack parent, then folded name and ID. PayloadOrderList keeps the order together with
 * each node's position indexed by keyRank, so a node can be moved directly after its parent.
 * placeInGraph must set keyRank and graphSize before a node enters the list or is compared.
 */
#include "installdb/vorni/PayloadNode.h"

#include <algorithm>
#include <utility>

#include "installdb/vorni/PdbInterface.h"

// Orders by the rank set in placeInGraph, not by name.
bool PayloadNodeKeyOrder::operator()(const PayloadNode* a, const PayloadNode* b) const {
  return a->keyRank() < b->keyRank();
}

// The folded forms are computed once here so that compares never fold again; the members are read
// through this-> because the parameters have already been moved from.
PayloadNode::PayloadNode(std::string payloadID, std::string productName, const OrderTextRules& rules)
    : payloadID(std::move(payloadID)), productName(std::move(productName)) {
  foldedName_ = rules.foldedForm(this->productName);
  foldedID_ = rules.foldedForm(this->payloadID);
}

void PayloadNode::placeInGraph(int keyRank, std::size_t graphSize) {
  keyRank_ = keyRank;
  graphSize_ = graphSize;
}

// addOutLink and addInLink call each other; the second call finds the link present, emplace fails,
// and the recursion stops, so each link is stored once on each side.
void PayloadNode::addOutLink(PayloadNode& target, int type) {
  if (!outLinks.emplace(&target, type).second) return;
  target.addInLink(*this, type);
}

void PayloadNode::addInLink(PayloadNode& source, int type) {
  if (!inLinks.emplace(&source, type).second) return;
  source.addOutLink(*this, type);
  // Weight only rises, and kind changes only from plain. A node that first gets a Recommended link
  // and then a Critical one ends with weight 3 and kind Required; a node already marked Patch
  // stays Patch.
  const auto required = [this](int atLeast) {
    weight = std::max(weight, atLeast);
    if (kind == kPayloadNodePlain) kind = kPayloadNodeRequired;
  };
  switch (type) {
    case kDependencyRequired: required(2); break;
    case kDependencyCritical: required(3); break;
    case kDependencyRecommended: required(1); break;
    case kDependencyLoadPatch:
      if (kind == kPayloadNodePlain) kind = kPayloadNodePatch;
      break;
    case kDependencyLoadLangPack:
      if (kind == kPayloadNodePlain) kind = kPayloadNodeLanguagePack;
      break;
    default: break;
  }
}

// Returns the source of the first incoming link of the matching load type, or nullptr; a nullptr
// result is cached too, so links added after the first call are not seen.
const PayloadNode* PayloadNode::parentOfKind(bool patch) const {
  const int wantedKind = patch ? kPayloadNodePatch : kPayloadNodeLanguagePack;
  if (kind != wantedKind) return nullptr;
  std::optional<const PayloadNode*>& cached = patch ? patchParent_ : languagePackParent_;
  if (!cached) {
    const int linkType = patch ? kDependencyLoadPatch : kDependencyLoadLangPack;
    const auto link = std::find_if(inLinks.begin(), inLinks.end(),
                                   [linkType](const auto& entry) { return entry.second == linkType; });
    cached = link != inLinks.end() ? link->first : nullptr;
  }
  return *cached;
}

// Level is 0 for a node of weight 0; otherwise it is one more than the deepest level among its
// sources, or 0 if none contributed. For example, with A (weight 0) linking to B (weight 2) and B
// to C (weight 2), A is 0, B is 1 and C is 2. Sources still in progress are skipped, so a cycle
// ends instead of looping.
int PayloadNode::level() const {
  if (level_ != -1) return level_;
  if (weight == 0) return level_ = 0;
  // Depth-first with an explicit stack: a requirement chain of any length must not exhaust
  // the call stack.
  struct Frame {
    const PayloadNode* node;
    PayloadLinkMap::const_iterator next;
    int deepest;
    bool contributed;
  };
  std::vector<Frame> stack;
  levelInProgress_ = true;
  stack.push_back({this, inLinks.begin(), 0, false});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.node->inLinks.end()) {
      // A node whose sources were all skipped gets level 0, not 1.
      frame.node->level_ = frame.contributed ? frame.deepest + 1 : 0;
      frame.node->levelInProgress_ = false;
      stack.pop_back();
      continue;
    }
    const PayloadNode* source = frame.next->first;
    if (source->levelInProgress_) {
      ++frame.next;
      continue;
    }
    if (source->level_ == -1) {
      if (source->weight == 0) {
        source->level_ = 0;
      } else {
        source->levelInProgress_ = true;
        stack.push_back({source, source->inLinks.begin(), 0, false});
        continue;
      }
    }
    // contributed keeps a first source of level 0 apart from having no source yet.
    frame.deepest = frame.contributed ? std::max(frame.deepest, source->level_) : source->level_;
    frame.contributed = true;
    ++frame.next;
  }
  return level_;
}

int PayloadNode::compareNames(const PayloadNode& a, const PayloadNode& b) {
  if (const int byName = a.foldedName_.compare(b.foldedName_)) return byName;
  return a.foldedID_.compare(b.foldedID_);
}

// A negative result puts first before second: a higher level and then a heavier weight come first,
// and between a patch with a parent and one without, the one with a parent comes first. depthLimit
// bounds the parent walk, so a cycle of parents ends after graphSize steps. For two patches with
// distinct parents X and Y, X and Y are compared in the next round, and only if their names tie do
// the patches' own names decide.
int PayloadNode::compare(const PayloadNode& first, const PayloadNode& second) {
  // Comparing two patches (or two language packs) compares their parents first, and only
  // when the parents tie do the names decide. The parent chains are followed iteratively:
  // `tied` keeps the pairs whose names decide when every deeper pair ties.
  std::vector<std::pair<const PayloadNode*, const PayloadNode*>> tied;
  const PayloadNode* a = &first;
  const PayloadNode* b = &second;
  const std::size_t depthLimit = std::max(first.graphSize_, second.graphSize_);
  int result = 0;
  for (std::size_t depth = 0; depth <= depthLimit; ++depth) {
    if ((result = b->level() - a->level()) != 0) break;
    if ((result = b->weight - a->weight) != 0) break;
    const PayloadNode* parentA = a->parentOfKind(true);
    const PayloadNode* parentB = b->parentOfKind(true);
    if (parentA == nullptr && parentB == nullptr) {
      // Language-pack parents order the other way round: a pack without a parent comes first.
      parentA = a->parentOfKind(false);
      parentB = b->parentOfKind(false);
      if ((parentA != nullptr) != (parentB != nullptr)) {
        result = parentA != nullptr ? 1 : -1;
        break;
      }
    } else if ((parentA != nullptr) != (parentB != nullptr)) {
      result = parentA != nullptr ? -1 : 1;
      break;
    }
    if (parentA == parentB) {
      result = compareNames(*a, *b);
      break;
    }
    tied.emplace_back(a, b);
    a = parentA;
    b = parentB;
  }
  // tied is read from its last entry, so the deepest ancestor pair's names decide first.
  for (auto pair = tied.rbegin(); result == 0 && pair != tied.rend(); ++pair) {
    result = compareNames(*pair->first, *pair->second);
  }
  return result;
}

void PayloadOrderList::append(PayloadNode* node) {
  // keyRank must index positions_; at() throws for a rank outside it.
  positions_.at(static_cast<std::size_t>(node->keyRank())) = list_.insert(list_.end(), node);
}

bool PayloadOrderList::contains(const PayloadNode* node) const {
  return positions_.at(static_cast<std::size_t>(node->keyRank())).has_value();
}

// The parent must already be in the list, since its position is dereferenced; the node is unlinked
// first if present, so it is never listed twice.
void PayloadOrderList::moveAfter(PayloadNode* node, const PayloadNode* parent) {
  auto& position = positions_.at(static_cast<std::size_t>(node->keyRank()));
  if (position) list_.erase(*position);
  auto after = *positions_.at(static_cast<std::size_t>(parent->keyRank()));
  position = list_.insert(std::next(after), node);
}

void insertAfterParent(PayloadOrderList& list, PayloadNode* node, const PayloadNode* parent) {
  // A missing parent, the node itself or a parent not yet in the list leaves the node where it is.
  if (parent == nullptr || parent == node || !list.contains(parent)) return;
  list.moveAfter(node, parent);
}
