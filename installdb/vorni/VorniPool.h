// The memory pool of one data store: every text and list that a session hands out is a block
// of its store's pool and stays valid until the store is destroyed (the session is closed).
// Callers never free pool memory. Not thread-safe; used by the session's one thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class VorniPool {
 public:
  VorniPool() = default;
  VorniPool(const VorniPool&) = delete;
  VorniPool& operator=(const VorniPool&) = delete;
  ~VorniPool();

  // Allocates a block and records it. Returns null (recording nothing) when out of memory.
  [[nodiscard]] void* malloc(std::size_t size);
  // A NUL-terminated copy of `text` in a new block, or null when out of memory.
  [[nodiscard]] char* copyText(std::string_view text);

 private:
  std::vector<void*> blocks_;
};
