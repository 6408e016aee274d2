/*
 * Formats the engine's log lines by substituting the arguments, in order, for "%@" and "%d"
 * markers, and writes each finished line to the system log.
 */
#include "macapp/support/AppLog.h"

#include "platform/mac/SystemLog.h"

namespace krvt {

std::string formatLogLine(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  std::string line;
  line.reserve(pattern.size());
  auto next = arguments.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A marker needs a following character, so a trailing '%' is copied as it is. For example, "a
    // %@ %d" with the single argument "x" gives "a x %d".
    const bool marker = pattern[i] == '%' && i + 1 < pattern.size() &&
                        (pattern[i + 1] == '@' || pattern[i + 1] == 'd');
    if (marker && next != arguments.end()) {
      line.append(*next++);
      ++i;
    } else {
      line.push_back(pattern[i]);
    }
  }
  return line;
}

void appLog(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  static_cast<void>(macplat::systemLog(formatLogLine(pattern, arguments)));
}

}  // namespace krvt
