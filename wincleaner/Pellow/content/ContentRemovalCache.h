// What the content removal reads once per run and keeps in RunState::contentRemoval: the
// product removal list and the folders no delete may reach. Internal to the content removal.
#pragma once

#include <memory>
#include <optional>

#include "platform/win/ProtectedFolders.h"
#include "wincleaner/Pellow/content/ProductRemovalList.h"

namespace pellow {

struct RunState;

struct ContentRemovalCache {
  bool listRead = false;
  std::unique_ptr<ProductRemovalList> list;  // null when it could not be read or parsed
  // Made at the first path check, with the run's folder values and program folder.
  std::optional<winplat::ProtectedFolders> protectedFolders;
};

// The run's cache, made at the first call.
ContentRemovalCache& contentRemovalCache(RunState& state);

}  // namespace pellow
