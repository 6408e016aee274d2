// A stand-in for Tarnwick.dll in tests of the host-file fix: its clean-up returns the number in
// the environment variable FAKE_TARNWICK_RESULT (0 when unset) and reports 3 entries. Built
// without the export when FAKE_TARNWICK_WITHOUT_EXPORT is defined.
#include <cstdlib>

#ifndef FAKE_TARNWICK_WITHOUT_EXPORT
extern "C" __attribute__((visibility("default"))) int Korvo_Tarnwick_CleanHostFile(int* count) {
  const char* result = std::getenv("FAKE_TARNWICK_RESULT");
  if (count != nullptr) *count = 3;
  return result != nullptr ? std::atoi(result) : 0;
}
#else
extern "C" __attribute__((visibility("default"))) int Korvo_Tarnwick_RevertHostFile() { return 0; }
#endif
