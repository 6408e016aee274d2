// Splitting and trimming of UTF-8 text, shared by the POSIX and Windows builds of
// StringUtils (both expose them as StringUtils::SplitStrings and StringUtils::Trim).
#pragma once

#include <string>
#include <vector>

namespace veskutils_text {

// See StringUtils::SplitStrings (single delimiter).
inline int splitStrings(std::vector<std::string>& out, const std::string& text,
                        const std::string& delimiter) {
  out.clear();
  if (text.empty()) return 0;
  if (delimiter.empty()) {
    out.push_back(text);
    return 1;
  }
  size_t from = 0;
  for (;;) {
    const size_t found = text.find(delimiter, from);
    if (found == std::string::npos) break;
    out.emplace_back(text, from, found - from);
    from = found + delimiter.size();
  }
  out.emplace_back(text, from, std::string::npos);
  return static_cast<int>(out.size());
}

// See StringUtils::Trim.
inline std::string trim(const std::string& text, const std::string& characters) {
  const size_t first = text.find_first_not_of(characters);
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

}  // namespace veskutils_text
