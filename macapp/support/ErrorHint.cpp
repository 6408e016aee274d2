/*
 * Prints the failure line naming the log and flushes it straight away.
 */
#include "macapp/support/ErrorHint.h"

#include <cstdio>
#include <string>

namespace krvt {

void printErrorHint(std::string_view logPath) {
  std::printf("ERROR. Refer log at: %s\n", std::string(logPath).c_str());
  std::fflush(stdout);
}

}  // namespace krvt
