// The image's journal "<image>/.machine/journal.tsv": one line per event that a real machine
// would have performed outside the image (a shell command, a process start or kill, an
// application launch, a beep, an effective-user switch, an ownership change).
//
// Line format: "<time>\t<kind>\t<detail>\n", time as "%Y-%m-%dT%H:%M:%S" from the clock.
// Tabs, line breaks and carriage returns inside `kind` and `detail` are written as "\t", "\n"
// and "\r", and a backslash as "\\", so that readJournal() gives back exactly what was written
// (Windows paths included).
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

// Appends one line, creating the journal (and "<image>/.machine/") when missing. Returns false,
// with errno and lastError() set, when no image is set or the journal cannot be written.
[[nodiscard]] bool journal(std::string_view kind, std::string_view detail);

// Every line of the journal, in order; empty when there is none. A line not written by
// journal() (without two tabs) comes back whole in `detail`.
[[nodiscard]] std::vector<JournalEntry> readJournal();

}  // namespace machine
