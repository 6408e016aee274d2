/*
 * Measures peak memory growth from the kernel's per-process figures. It reads the resident size
 * before the work and the high-water mark after it, resetting that mark beforehand.
 */
#include "testing/PeakMemory.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_support {
namespace {

// A field of /proc/self/status ("VmRSS", "VmHWM") in KiB, or -1.
long statusKilobytes(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long value = -1;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    // The colon check stops a field from matching a longer name with the same prefix. strtol skips
    // the spaces before the number, and a later matching line overrides an earlier one.
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') value = std::strtol(line + length + 1, nullptr, 10);
  }
  std::fclose(status);
  return value;
}

}  // namespace

long peakGrowthKilobytes(const std::function<void()>& work) {
  ::malloc_trim(0);
  FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (clear == nullptr) return -1;
  const bool reset = std::fputs("5", clear) >= 0;  // "5": reset the high-water mark
  if (std::fclose(clear) != 0 || !reset) return -1;
  const long before = statusKilobytes("VmRSS");
  work();
  const long peak = statusKilobytes("VmHWM");
  // For example, 12000 KiB before the work and a peak of 15000 KiB give 3000.
  return before < 0 || peak < 0 ? -1 : peak - before;
}

}  // namespace testing_support
