/*
 * Copies a zero-terminated text, terminator included, into fresh malloc memory; *place is cleared
 * first, so any failure after the place check leaves it null.
 */
#include "installdb/nuv/NUVStringCopy.h"

#include <cstdlib>
#include <cstring>

bool nuvCopyString(const char* text, char** place) {
  if (place == nullptr) return false;
  *place = nullptr;
  if (text == nullptr) return false;
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) return false;
  std::memcpy(copy, text, size);
  *place = copy;
  return true;
}
