/*
 * Gives the clean-ups three stateless helpers over Windows paths held as UTF-8 text: listing a
 * folder's entries, quoting a program path for a command line, and splitting a program's captured
 * output into its non-blank lines.
 */
#include "wincleaner/Pellow/family/FamilyFiles.h"

#include <cstdint>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace pellow {

std::optional<std::vector<FolderEntry>> folderEntries(const std::string& folder) {
  std::vector<FolderEntry> entries;
  std::vector<winplat::FindEntry> found;
  switch (winplat::listDirectory(winplat::utf8ToWide(folder), L"*", &found)) {
    case winplat::ERROR_SUCCESS: break;
    case winplat::ERROR_FILE_NOT_FOUND:
    // A folder or path that is not there reads as an empty folder, so callers see nothing to
    // remove; any other listing status gives nullopt.
    case winplat::ERROR_PATH_NOT_FOUND: return entries;
    default: return std::nullopt;
  }
  for (const winplat::FindEntry& entry : found) {
    if (entry.name == L"." || entry.name == L"..") continue;
    entries.push_back({winplat::wideToUtf8(entry.name), (entry.attributes & winplat::FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (entry.attributes & winplat::FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  }
  return entries;
}

std::string quotedIfBlank(const std::string& path) {
  return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

std::vector<std::string> outputLines(std::string_view output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Looping while start is at most the size keeps a last line that has no newline: "a\r\nb" yields
  // "a" then "b", and the pass after a trailing newline finds an empty line that the blank test
  // drops.
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") != std::string_view::npos) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace pellow
