// Null-terminated arrays of C texts for the C interfaces' list arguments. Internal.
#pragma once

#include <set>
#include <string>
#include <vector>

// The set's texts followed by a null entry; valid while the set is unchanged.
inline std::vector<const char*> nullTerminatedList(const std::set<std::string>& texts) {
  std::vector<const char*> list;
  list.reserve(texts.size() + 1);
  for (const std::string& text : texts) list.push_back(text.c_str());
  list.push_back(nullptr);
  return list;
}
