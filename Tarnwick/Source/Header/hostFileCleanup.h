// The working core of the host-file library: reading the hosts file line by line, counting
// the entries that the host-name patterns match, removing them, tidying the separators left
// behind, rewriting the hosts file and backing it up. Reached through its two tasks,
// CleanUp (back up, then clean) and CleanUpRequired (count only).
//
// The hosts file is treated as lines of bytes. Each line is split at its first '#' into a
// text part and a comment part; only the text part is matched and cleaned, the comment part
// is written back untouched. Lines are never deleted: a line whose host names were all
// removed keeps its address and whitespace. Every byte of a line is kept, whatever its
// length and NUL bytes included.
//
// Results are HostFileResult values (HostFileResult.h). A pattern that does not compile, or a
// match too complex to finish, raises boost::regex_error (a std::runtime_error) to the
// exported function, which catches it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Source/Header/CompiledEndPoints.h"
#include "Tarnwick/Source/Header/Task.h"
#include "Tarnwick/Source/Header/Utilities.h"

class HostFileCleanUp : public Task {
 public:
  // Fills endPoints with the built-in patterns (EndPointsList.h).
  HostFileCleanUp();
  ~HostFileCleanUp() override;

  // Reads the hosts file at `path` (UTF-8), adding the matches of every line to `count`, and
  // unless `countOnly` fills `lines` and `comments` with one entry per line, the text parts
  // cleaned. The whole file is searched once for the patterns' literals first: only lines
  // that hold one are matched against the expressions (every line is when a pattern has no
  // literal), which changes no result. With `countOnly` a link at `path` is read where
  // it leads; otherwise a link there is not followed. Returns 0; 2 when nothing is at the
  // path; 6 when it cannot be opened, is not a regular file (a folder, a named pipe, a link
  // when cleaning) or a read fails.
  int processHostFile(const std::string& path, bool countOnly);
  // Splits one line at its first '#' and counts its text part; unless `countOnly` stores the
  // text part (cleaned unless the line starts with '#') and the comment part. With
  // `mayMatch` false no pattern can match the line: it is neither counted nor matched, only
  // tidied. `index` is not used. Returns 0.
  int processLine(int index, std::string_view line, bool countOnly, bool mayMatch);
  // Adds to `count` the number of (pattern, comma item of `text`) pairs in which the pattern
  // is found: a host name that two patterns match counts twice, two matching names in one
  // blank-separated item count once per pattern. Returns 0.
  int countNumberOfEnteriesToremove(const std::string& text);
  // Removes every match of every pattern, in list order, from `text` and stores the result
  // through processResult. `index` is not used. Returns 0.
  int processUncommentedLine(int index, std::string text);
  // Tidies the separators that removals leave behind in the part after the first field
  // (leading and trailing commas go, a comma followed by whitespace and further commas
  // becomes one comma) and appends the result to `lines`. Returns 0.
  int processResult(std::string text);
  // Builds newContent (each line's text part, comment part and "\n") and writes it as the
  // hosts file. The argument is not used. Returns the result of writeNewDataIntoFile.
  int writeNewDataIntoFinalString(const std::string& unused);
  // Replaces "hosts" in `folder` by newContent: a temporary file in the same folder, with
  // the old file's owner and mode, renamed over it, so that a failure leaves the old file
  // in place. Returns 0 (also for a type other than the hosts file, which it leaves alone),
  // 9 when the write fails, 15 when the path cannot be composed.
  int writeNewDataIntoFile(const std::string& folder, File_Type_e type);
  // Copies "hosts" in `folder` over "hosts_bkup" beside it. Returns 0 (also for a type other
  // than the hosts file), 2 when there is no hosts file, 8 when the copy fails, or when the
  // hosts file is no plain file (a folder, a link: logged with the reason) or the backup is a
  // folder, in which cases neither is touched; 15 when a path cannot be composed.
  int createBackup(const std::string& folder, File_Type_e type);
  // Reads and cleans "hosts" in `folder`, then rewrites it. Returns 0 (also for a type other
  // than the hosts file), 13 when the reading fails, or the result of the rewrite.
  int removeFileEnteries(const std::string& folder, File_Type_e type);

 protected:
  // Replaces the patterns in use.
  void replaceEndPoints(std::vector<std::string> patterns);

  // The new content of the hosts file; empty until writeNewDataIntoFinalString.
  std::string newContent;
  // The patterns in use, in order.
  std::vector<std::string> endPoints;
  // Per line of the hosts file, in file order, its text part as it is to be written back.
  std::vector<std::string> lines;
  // Per line, its comment part from the '#' on, or an empty string.
  std::vector<std::string> comments;

 private:
  // endPoints compiled; compiled at first use. Throws boost::regex_error.
  const CompiledEndPoints& compiledEndPoints();

  std::unique_ptr<CompiledEndPoints> compiled_;
  // Which patterns may match the text at hand (reused across lines).
  std::vector<char> candidates_;
};
