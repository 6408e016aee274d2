// Null-terminated arrays of C texts, as the C interfaces take and hand out lists. Internal.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "installdb/vorni/VorniStatus.h"

// The set's texts followed by a null entry; valid while the set is unchanged.
[[nodiscard]] inline std::vector<const char*> nullTerminatedList(const std::set<std::string>& texts) {
  std::vector<const char*> list;
  list.reserve(texts.size() + 1);
  for (const std::string& text : texts) list.push_back(text.c_str());
  list.push_back(nullptr);
  return list;
}

// Adds the entries of a list that a reader handed out with `status` to `texts`. True when the
// list was read (0) or the reader found nothing (8); false when it failed.
[[nodiscard]] inline bool addListed(int status, char** list, std::set<std::string>* texts) {
  if (status == kVorniNotFound) return true;
  if (status != kVorniOK) return false;
  for (char** entry = list; *entry != nullptr; ++entry) texts->insert(*entry);
  return true;
}

// Of the installed payloads `installed`, those that a registration named as conflicts
// (`conflicts`) or that declare a conflict with it (`declaringConflict`), into `blocking`.
// Either list may be the empty list of a failed read.
inline void addBlockingConflicts(char** installed, const std::set<std::string>& conflicts,
                                 char** declaringConflict, std::set<std::string>* blocking) {
  std::set<std::string> declaring;
  (void)addListed(kVorniOK, declaringConflict, &declaring);  // a list read with 0 is always added
  for (char** entry = installed; *entry != nullptr; ++entry) {
    if (conflicts.count(*entry) != 0 || declaring.count(*entry) != 0) blocking->insert(*entry);
  }
}
