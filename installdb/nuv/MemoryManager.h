// NUVWrapper::MemoryManager: the pool that owns what a nuvDb session hands out. Every block
// added stays valid until the pool is destroyed, which frees them all (with free()).
// Not thread-safe; owned by one session or communicator.
#pragma once

#include <vector>

namespace NUVWrapper {

class MemoryManager {
 public:
  MemoryManager() = default;
  ~MemoryManager();
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;

  // Takes ownership of a block from malloc (null is ignored).
  void addToMemoryPool(void* block);

 private:
  std::vector<void*> blocks_;
};

}  // namespace NUVWrapper
