/*
 * Current time for stored rows, and base-10 parsing of stored texts.
 */
#include "installdb/vorni/VorniSessionAccess.h"

#include <cstdlib>

#include "platform/image/Clock.h"

long vorniNow() { return static_cast<long>(machine::nowSeconds()); }

int vorniDecimal(const char* text) {
  return text == nullptr ? 0 : static_cast<int>(std::strtol(text, nullptr, 10));
}
