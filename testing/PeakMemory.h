// How far the resident set of this process grows while some work runs: for memory checks in
// tests (run in a child process, so that nothing else runs meanwhile) and benchmarks.
#pragma once

#include <functional>

namespace testing_support {

// Runs `work` once and returns how far the resident set grew above where it stood, in KiB;
// -1 when the kernel's figures cannot be read. Free heap memory is handed back and the
// kernel's high-water mark reset first, so that memory left over from earlier work neither
// hides the growth nor counts.
long peakGrowthKilobytes(const std::function<void()>& work);

}  // namespace testing_support
