#include "installdb/nuv/MemoryManager.h"

#include <cstdlib>

namespace NUVWrapper {

MemoryManager::~MemoryManager() {
  for (void* block : blocks_) std::free(block);
}

void MemoryManager::addToMemoryPool(void* block) {
  if (block == nullptr) return;
  try {
    blocks_.push_back(block);
  } catch (...) {
    // A block the pool cannot record would outlive its session; it is freed here and the
    // caller's out-of-memory failure follows.
    std::free(block);
    throw;
  }
}

}  // namespace NUVWrapper
