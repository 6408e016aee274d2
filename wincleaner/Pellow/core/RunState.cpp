/*
 * Keeps looked-up install folders in a map; find points at a stored entry or gives nullptr, and
 * store replaces an entry of the same key.
 */
#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {

const InstallDirCache::Entry* InstallDirCache::find(const Key& key) const {
  const auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

void InstallDirCache::store(const Key& key, Entry entry) { entries_[key] = std::move(entry); }

void InstallDirCache::forgetNewest() {
  // Drops only entries whose first key part is Newest; Vorn and Pdb entries stay.
  std::erase_if(entries_, [](const auto& entry) { return std::get<0>(entry.first) == InstallDirSource::Newest; });
}

}  // namespace pellow
