// Splitting, joining, trimming, replacing, quoting and case mapping.
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "utils/StringUtils.h"
#include "utils/TextLists.h"

int StringUtils::SplitStrings(std::vector<std::string>& out, const std::string& text,
                              const std::string& delimiter) {
  return veskutils_text::splitStrings(out, text, delimiter);
}

int StringUtils::SplitStrings(std::vector<std::string>& out, const std::string& text,
                              const std::vector<std::string>& delimiters) {
  // Items are kept as ranges of `text` until the end: copying each tail as it is split off
  // would make a long text with many delimiters quadratic.
  std::vector<std::pair<size_t, size_t>> items{{0, text.size()}};
  // Every tail runs to the end of `text` and tails only move forward, so an occurrence found
  // for one tail is still the first one for a later tail that starts at or before it.
  std::vector<size_t> nextFound(delimiters.size(), 0);
  std::vector<size_t> searchedFrom(delimiters.size(), std::string::npos);
  size_t tail = 0;
  bool splitOn = true;
  while (splitOn) {
    splitOn = false;
    for (size_t i = 0; i < delimiters.size(); ++i) {
      const std::string& delimiter = delimiters[i];
      if (delimiter.empty()) continue;
      const bool cached = searchedFrom[i] != std::string::npos && searchedFrom[i] <= tail &&
                          (nextFound[i] == std::string::npos || nextFound[i] >= tail);
      if (!cached) {
        nextFound[i] = text.find(delimiter, tail);
        searchedFrom[i] = tail;
      }
      const size_t found = nextFound[i];
      if (found == std::string::npos) continue;
      items.back().second = found;
      const size_t rest = found + delimiter.size();
      if (rest < text.size()) {
        items.emplace_back(rest, text.size());
        tail = rest;
        splitOn = true;
        break;
      }
    }
  }
  out.reserve(out.size() + items.size());
  for (const auto& [begin, end] : items) out.emplace_back(text, begin, end - begin);
  return static_cast<int>(items.size());
}

std::string StringUtils::CombineStrings(const std::vector<std::string>& items,
                                        const std::string& separator) {
  std::string combined;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) combined += separator;
    combined += items[i];
  }
  return combined;
}

std::string StringUtils::Trim(const std::string& text, const std::string& characters) {
  return veskutils_text::trim(text, characters);
}

void StringUtils::Replace(std::string& text, const std::string& search,
                          const std::string& replacement) {
  if (search.empty()) return;
  text = StringFindAndReplace<char>(text, search, replacement);
}

std::string& StringUtils::AppendQuotedString(std::string& list, const std::string& value) {
  if (!list.empty()) list += ',';
  list += '\'';
  list += StringFindAndReplace<char>(value, "'", "''");
  list += '\'';
  return list;
}

std::string StringUtils::ToLower(const std::string& text) {
  std::string mapped(text);
  // UTF-8 bytes are negative in a signed char; the case functions take unsigned char values.
  for (char& c : mapped) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return mapped;
}

std::string StringUtils::ToUpper(const std::string& text) {
  std::string mapped(text);
  for (char& c : mapped) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return mapped;
}

bool StringUtils::IsMultiByte(const std::wstring& text) {
  for (const wchar_t c : text) {
    if (static_cast<unsigned long>(c) > 255) return true;
  }
  return false;
}
