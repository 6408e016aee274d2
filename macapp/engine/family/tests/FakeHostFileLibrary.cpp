// A host-file library for tests of the application's host-file fix: its entry point answers
// with the result and count written in the image's file "/private/etc/fake_tarnwick"
// ("<result> <count>"; 0 0 without the file), and writes the count only on success.
#include <optional>
#include <sstream>
#include <string>

#include "platform/image/MachineFs.h"

#ifndef FAKE_WITHOUT_ENTRY_POINT
extern "C" __attribute__((visibility("default"))) int Korvo_Tarnwick_CleanHostFile(int* count) {
  int result = 0;
  int entries = 0;
  if (const std::optional<std::string> text = machine::readFile("/private/etc/fake_tarnwick")) {
    std::istringstream(*text) >> result >> entries;
  }
  if (result == 0 && count != nullptr) *count = entries;
  return result;
}
#else
extern "C" __attribute__((visibility("default"))) int Korvo_Tarnwick_Other() { return 0; }
#endif
