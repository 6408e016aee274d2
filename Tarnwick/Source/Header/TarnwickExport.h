// Marks what the host-file library exports. The library is built with hidden symbols and a
// version script (Tarnwick.map), so only the four C functions and the three data symbols of
// its interface are visible to the process that loads it.
#pragma once

#define TARNWICK_EXPORT __attribute__((visibility("default")))
