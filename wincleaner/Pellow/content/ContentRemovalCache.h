// What the content removal reads once per run and keeps in RunState::contentRemoval: the
// product removal list and the folders no delete may reach. Internal to the content removal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wincleaner/Pellow/content/ProductRemovalList.h"

namespace pellow {

struct RunState;

struct ContentRemovalCache {
  bool listRead = false;
  std::unique_ptr<ProductRemovalList> list;  // null when it could not be read or parsed
  bool protectedRead = false;
  // Full paths without a trailing "\", case-folded.
  std::vector<std::wstring> protectedFolders;
  // The folders that hold users' profiles, in the same form (also in protectedFolders).
  std::vector<std::wstring> usersFolders;
};

// The run's cache, made at the first call.
ContentRemovalCache& contentRemovalCache(RunState& state);

}  // namespace pellow
