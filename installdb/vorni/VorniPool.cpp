/*
 * Records each malloc block so the destructor frees them all together; copyText builds
 * NUL-terminated copies in those blocks.
 */
#include "installdb/vorni/VorniPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

VorniPool::~VorniPool() {
  for (void* block : blocks_) std::free(block);
}

void* VorniPool::malloc(std::size_t size) {
  // Zero becomes one byte, so null means only out of memory.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  try {
    blocks_.push_back(block);
  } catch (const std::bad_alloc&) {
    std::free(block);
    return nullptr;
  }
  return block;
}

char* VorniPool::copyText(std::string_view text) {
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}
