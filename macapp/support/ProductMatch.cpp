/*
 * Turns a version's dots into underscores and accepts a match name only as the code, one separator
 * and that version, exactly.
 */
#include "macapp/support/ProductMatch.h"

#include <algorithm>

namespace krvt {

std::string underscoredVersion(std::string_view version) {
  std::string text(version);
  std::replace(text.begin(), text.end(), '.', '_');
  return text;
}

bool matchesProduct(std::string_view matchName, std::string_view code, std::string_view version) {
  const std::string underscored = underscoredVersion(version);
  // The length test comes first, so matchName[code.size()] is in range: code "X" with version
  // "1.0" needs exactly 5 characters ("X_1_0" or "X-1_0"), and "X_11_0" has 6.
  if (code.empty() || matchName.size() != code.size() + 1 + underscored.size()) return false;
  if (!matchName.starts_with(code)) return false;
  const char separator = matchName[code.size()];
  return (separator == '_' || separator == '-') && matchName.substr(code.size() + 1) == underscored;
}

}  // namespace krvt
