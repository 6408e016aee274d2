/*
 * Defines the session helpers. Both reader starts clear the caller's output before looking up the
 * store, so callers get an empty list or null even on failure.
 */
#include "installdb/VorniSessionAccess.h"

#include <cstdlib>

#include "installdb/VorniDataStore.h"
#include "platform/image/Clock.h"

int vorniBeginList(VorniSession* session, char*** out, VorniDataStore** store) {
  *store = nullptr;
  if (out == nullptr) return kVorniBadArgument;
  *out = VorniDataStore::emptyList();
  return vorniSessionStore(session, store);
}

int vorniBeginText(VorniSession* session, char** out, VorniDataStore** store) {
  *store = nullptr;
  if (out == nullptr) return kVorniBadArgument;
  *out = nullptr;
  return vorniSessionStore(session, store);
}

long vorniNow() { return static_cast<long>(machine::nowSeconds()); }

int vorniDecimal(const char* text) {
  // strtol stops at the first non-digit, so "42abc" gives 42 and "abc" gives 0.
  return text == nullptr ? 0 : static_cast<int>(std::strtol(text, nullptr, 10));
}
