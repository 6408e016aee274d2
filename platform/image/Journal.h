// The image's journal "<image>/.machine/journal.tsv": one line per event that a real machine
// would have performed outside the image (a shell command, a process start or kill, an
// application launch, a beep, an effective-user switch, an ownership change).
//
// Line format: "<time>\t<kind>\t<detail>\n", time as "%Y-%m-%dT%H:%M:%S" from the clock.
// Tabs and line breaks inside `detail` are written as "\t" and "\n".
//
// Thread safety: safe; lines of concurrent callers never interleave.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct JournalEntry {
  std::string time;
  std::string kind;
  std::string detail;
};

// Appends one line. Returns false (and logs nothing else) when no image is set or the
// journal cannot be written.
bool journal(std::string_view kind, std::string_view detail);

// Every line of the journal, in order; empty when there is none.
std::vector<JournalEntry> readJournal();

}  // namespace machine
