/*
 * Trims, lowercases and replaces over byte views. None of them changes a byte above 0x7F, so UTF-8
 * sequences pass through unchanged.
 */
#include "wincleaner/Pellow/core/Strings.h"

namespace pellow {
namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position without advancing, so the text is returned
  // unchanged.
  if (from.empty()) return std::string(text);
  std::string result;
  size_t at = 0;
  for (size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, at)) {
    result.append(text.substr(at, found - at));
    result.append(to);
    // The search resumes after the match: "aaa" with "aa" to "b" gives "ba", the last "a" copied
    // by the final append.
    at = found + from.size();
  }
  result.append(text.substr(at));
  return result;
}

}  // namespace pellow
