// Reading back records of the logging library's file target in tests. A record is one line of
// ten fields separated by " | ": time, level, session id, domain, sub-domain, component,
// error, category, thread id and message; the message keeps any further separators.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::string> logRecordFields(const std::string& line) {
  std::vector<std::string> result;
  std::string::size_type start = 0;
  for (int field = 0; field < 9; ++field) {
    const std::string::size_type end = line.find(" | ", start);
    if (end == std::string::npos) break;
    result.push_back(line.substr(start, end - start));
    start = end + 3;
  }
  result.push_back(line.substr(start));
  return result;
}

}  // namespace testing_support
