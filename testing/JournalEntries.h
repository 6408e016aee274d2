// Reading back what the image's journal recorded of one kind ("launch", "shell", ...), in
// order, for tests of code that starts programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/image/Journal.h"

namespace testing_support {

inline std::vector<std::string> journalDetails(std::string_view kind) {
  std::vector<std::string> details;
  for (const machine::JournalEntry& entry : machine::readJournal()) {
    if (entry.kind == kind) details.push_back(entry.detail);
  }
  return details;
}

}  // namespace testing_support
