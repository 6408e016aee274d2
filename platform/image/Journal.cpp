/*
 * Appends event lines to the image's journal file in its state folder and reads them back.
 * journal() builds the whole line first (local time, escaped kind and escaped detail,
 * tab-separated), then holds a process-wide mutex and an exclusive flock while appending it with
 * O_APPEND. readJournal() takes the same mutex and a shared flock, splits the text into lines and
 * fields, and unescapes kind and detail, so appendEscaped and unescape undo each other.
 */
#include "platform/image/Journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/image/Clock.h"
#include "platform/image/ImageState.h"
#include "platform/image/MachineImage.h"
#include "platform/io/WriteAll.h"

namespace machine {
namespace {

constexpr const char* kJournalName = "journal.tsv";

void appendEscaped(std::string* line, std::string_view text) {
  for (const char c : text) {
    // The backslash is doubled first among the cases so a written "\t" can never be confused with
    // an escaped tab: a tab becomes "\t", a backslash "\\".
    if (c == '\\') *line += "\\\\";
    else if (c == '\t') *line += "\\t";
    else if (c == '\n') *line += "\\n";
    else if (c == '\r') *line += "\\r";
    else *line += c;
  }
}

// Sets errno and lastError() through fail and yields false for journal() to return.
bool refuse(int error) {
  fail("journal", kJournalName, error);
  return false;
}

[[nodiscard]] std::string unescape(std::string_view text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      result += text[i];
      continue;
    }
    const char next = text[++i];
    // Any other escaped character stands for itself, so "\\" gives back one backslash.
    result += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return result;
}

// Serialises writers of this process; flock serialises processes sharing the image.
[[nodiscard]] std::mutex& journalMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

bool journal(std::string_view kind, std::string_view detail) {
  std::string line = formatLocalNow("%Y-%m-%dT%H:%M:%S");
  line += '\t';
  appendEscaped(&line, kind);
  line += '\t';
  appendEscaped(&line, detail);
  line += '\n';

  // The mutex is held across open, lock and write; the flock goes when the descriptor closes.
  std::lock_guard lock(journalMutex());
  UniqueFd fd = openStateFile(kJournalName, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (!fd.valid()) return refuse(errno);
  if (::flock(fd.get(), LOCK_EX) != 0) return refuse(errno);
  if (!fdio::writeAll(fd.get(), line)) return refuse(errno);
  return true;
}

std::vector<JournalEntry> readJournal() {
  std::vector<JournalEntry> entries;
  std::lock_guard lock(journalMutex());
  UniqueFd fd = openStateFile(kJournalName, O_RDONLY, 0);
  if (!fd.valid()) return entries;
  ::flock(fd.get(), LOCK_SH);
  // A failed read gives empty text and so no entries.
  const std::string text = readAll(fd.get()).value_or(std::string());

  size_t start = 0;
  while (start < text.size()) {
    // A last line without "\n" is still read, while a final "\n" adds no empty entry because the
    // loop stops at the end.
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    const size_t first = line.find('\t');
    // Both tabs must be present; extra tabs stay inside the detail.
    const size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (second == std::string_view::npos) {
      // Not written by journal(): keep it whole rather than drop what someone wrote.
      entries.push_back(JournalEntry{{}, {}, std::string(line)});
      continue;
    }
    // The time field is taken as written, since journal() never escapes it.
    entries.push_back(JournalEntry{std::string(line.substr(0, first)),
                                   unescape(line.substr(first + 1, second - first - 1)),
                                   unescape(line.substr(second + 1))});
  }
  return entries;
}

}  // namespace machine
