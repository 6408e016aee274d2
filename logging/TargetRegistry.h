// The lists of log targets by identifier that both builds of the logging core keep: the POSIX
// one with narrow identifiers, the Windows one with wide ones. Only the identifier text
// differs, so the listing, reference counting and lookup live here once.
//
// `Target` offers getIdentifier() (convertible to `Identifier`), onRegisterTarget(),
// onUnregisterTarget() and the reference count of LogTargetBase. The registry does not own
// targets. No lock: see LoggingCore.h.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

namespace vesk {

template <typename Target, typename Identifier>
class TargetRegistry {
 public:
  using List = std::vector<Target*>;

  // Runs onRegisterTarget() every time; when it succeeds, lists the target under its
  // identifier (once), raising its reference count only when newly listed.
  bool add(Target* target) {
    if (target == nullptr) return false;
    if (!target->onRegisterTarget()) return false;
    List& list = lists_[Identifier(target->getIdentifier())];
    if (contains(list, target)) return true;
    target->incrementRefCount();
    list.push_back(target);
    return true;
  }

  // Takes the target off the list holding it; onUnregisterTarget() when its count reaches 0.
  // A target in no list gives true when its identifier is not registered at all.
  bool remove(Target* target) {
    if (target == nullptr) return false;
    List* list = listHolding(target);
    if (list == nullptr) return lists_.find(Identifier(target->getIdentifier())) == lists_.end();
    list->erase(std::find(list->begin(), list->end(), target));
    target->decrementRefCount();
    if (target->getRefCount() == 0) return target->onUnregisterTarget();
    return true;
  }

  // Takes a target off every list without calling it back (it is being destroyed).
  void forget(Target* target) {
    for (auto& [identifier, list] : lists_) {
      list.erase(std::remove(list.begin(), list.end(), target), list.end());
    }
  }

  // The targets listed under the identifier, or null when it was never registered.
  const List* find(const Identifier& identifier) const {
    auto found = lists_.find(identifier);
    return found != lists_.end() ? &found->second : nullptr;
  }

  void clear() { lists_.clear(); }

 private:
  static bool contains(const List& list, const Target* target) {
    return std::find(list.begin(), list.end(), target) != list.end();
  }

  List* listHolding(Target* target) {
    auto own = lists_.find(Identifier(target->getIdentifier()));
    if (own != lists_.end() && contains(own->second, target)) return &own->second;
    // The target's identifier changed after it was registered.
    for (auto& [identifier, list] : lists_) {
      if (contains(list, target)) return &list;
    }
    return nullptr;
  }

  std::map<Identifier, List> lists_;
};

}  // namespace vesk
