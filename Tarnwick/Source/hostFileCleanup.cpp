#include "Tarnwick/Source/Header/hostFileCleanup.h"

#include <algorithm>
#include <cstdio>
#include <locale>

#include "Tarnwick/Source/Header/EndPointsList.h"
#include "Tarnwick/Source/Header/HostFileAccess.h"
#include "Tarnwick/Source/Header/HostFileResult.h"
#include "Tarnwick/Source/Header/LineReader.h"
#include "Tarnwick/Source/Header/LoggingService.h"
#include "Tarnwick/Source/Header/PlatformLibraries.h"

namespace {

// The whitespace of the tidying: the characters of "\s" in the classic locale.
constexpr const char* kWhitespace = " \t\n\v\f\r";

// A comma followed by whitespace and further commas, which the tidying makes one comma.
const boost::regex& commaRunExpression() {
  static const boost::regex expression = [] {
    boost::regex compiled;
    compiled.imbue(std::locale::classic());
    compiled.assign(",[\\s]*,*", boost::regex::perl);
    return compiled;
  }();
  return expression;
}

bool joinHostsPath(const std::string& folder, std::string& hosts) {
  hosts = folder;
  return appendHostPath(hosts, kHostFileName);
}

}  // namespace

HostFileCleanUp::HostFileCleanUp() { createEndPointsList(endPoints); }

HostFileCleanUp::~HostFileCleanUp() = default;

void HostFileCleanUp::replaceEndPoints(std::vector<std::string> patterns) {
  endPoints = std::move(patterns);
  compiled_.reset();
}

const CompiledEndPoints& HostFileCleanUp::compiledEndPoints() {
  if (!compiled_) compiled_ = std::make_unique<CompiledEndPoints>(endPoints);
  return *compiled_;
}

int HostFileCleanUp::processHostFile(const std::string& path, bool countOnly) {
  if (!hostPathExists(path)) return HostFileResult_FileMissing;

  // Counting only reads, so a hosts file that is a link (which only root can place in the
  // root-owned hosts folder) is read where it leads. The clean-up reads the file that stands at
  // the name itself, which is the file its rewrite replaces.
  const HostFileStream file = openHostFileForReading(path, countOnly);
  if (!file) {
    logHostFileMessage(vesk::ERROR, "could not open host file for read operation");
    return HostFileResult_OpenFailed;
  }
  // A pattern that does not compile fails the task before any line is taken in.
  const CompiledEndPoints& patterns = compiledEndPoints();

  std::string bytes;
  char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) bytes.append(buffer, got);
  if (std::ferror(file.get())) {
    // Cleaning what was read so far would cut the hosts file short.
    logHostFileMessage(vesk::ERROR, "host file could not be read to its end");
    return HostFileResult_OpenFailed;
  }
  const bool everyLine = patterns.hasPatternWithoutLiteral();
  const std::vector<std::size_t> literals = everyLine ? std::vector<std::size_t>() : patterns.literalPositions(bytes);
  auto nextLiteral = literals.begin();
  if (!countOnly) {
    // One entry per line end, and one for a last line without one.
    const auto ends = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n') + 1);
    lines.reserve(lines.size() + ends);
    comments.reserve(comments.size() + ends);
  }
  std::size_t at = 0;
  std::string_view line;
  int index = 0;
  while (nextLine(bytes, &at, &line)) {
    const auto start = static_cast<std::size_t>(line.data() - bytes.data());
    while (nextLiteral != literals.end() && *nextLiteral < start) ++nextLiteral;
    const bool mayMatch = everyLine || (nextLiteral != literals.end() && *nextLiteral < start + line.size());
    if (!line.empty()) {
      processLine(index, line, countOnly, mayMatch);
    } else if (!countOnly) {
      lines.emplace_back();
      comments.emplace_back();
    }
    ++index;
  }
  return HostFileResult_Success;
}

int HostFileCleanUp::processLine(int index, std::string_view line, bool countOnly, bool mayMatch) {
  const std::size_t hash = line.find('#');
  std::string text(line.substr(0, hash));
  if (mayMatch) countNumberOfEnteriesToremove(text);
  // Nothing of a count is written back.
  if (countOnly) return 0;
  if (hash == 0) {
    lines.push_back(std::move(text));
  } else if (mayMatch) {
    processUncommentedLine(index, std::move(text));
  } else {
    processResult(std::move(text));
  }
  comments.emplace_back(hash == std::string_view::npos ? std::string_view() : line.substr(hash));
  return 0;
}

int HostFileCleanUp::countNumberOfEnteriesToremove(const std::string& text) {
  const CompiledEndPoints& patterns = compiledEndPoints();
  patterns.markCandidates(text, candidates_);
  if (std::find(candidates_.begin(), candidates_.end(), 1) == candidates_.end()) return 0;

  std::vector<std::string> items;
  StringUtils::SplitStrings(items, text, ",");
  for (std::size_t pattern = 0; pattern < patterns.size(); ++pattern) {
    if (!candidates_[pattern]) continue;
    for (const std::string& item : items) {
      if (patterns.foundIn(pattern, item)) ++count;
    }
  }
  return 0;
}

int HostFileCleanUp::processUncommentedLine(int /*index*/, std::string text) {
  const CompiledEndPoints& patterns = compiledEndPoints();
  patterns.markCandidates(text, candidates_);
  for (std::size_t pattern = 0; pattern < patterns.size(); ++pattern) {
    // A removal joins what stood around the match, which can make text that a later
    // pattern matches: the candidates are found anew on the changed text.
    if (candidates_[pattern] && patterns.removeFrom(pattern, text)) {
      patterns.markCandidates(text, candidates_);
    }
  }
  return processResult(std::move(text));
}

int HostFileCleanUp::processResult(std::string text) {
  // Most lines hold no comma at all: nothing to tidy.
  if (text.find(',') == std::string::npos) {
    lines.push_back(std::move(text));
    return 0;
  }
  const std::size_t gapStart = text.find_first_of(kWhitespace);
  const std::size_t tailStart = gapStart == std::string::npos
                                    ? std::string::npos
                                    : text.find_first_not_of(kWhitespace, gapStart);
  // Only commas of the part after the first field are tidied.
  if (tailStart == std::string::npos || text.find(',', tailStart) == std::string::npos) {
    lines.push_back(std::move(text));
    return 0;
  }
  std::string tail = text.substr(tailStart);
  tail.erase(0, tail.find_first_not_of(','));
  const std::size_t lastNonComma = tail.find_last_not_of(',');
  tail.erase(lastNonComma == std::string::npos ? 0 : lastNonComma + 1);
  if (tail.find(',') != std::string::npos) {
    tail = boost::regex_replace(tail, commaRunExpression(), std::string(","));
  }
  text.replace(tailStart, std::string::npos, tail);
  lines.push_back(std::move(text));
  return 0;
}

int HostFileCleanUp::writeNewDataIntoFinalString(const std::string& /*unused*/) {
  if (lines.size() != comments.size()) {
    // Writing would drop or shift lines of the hosts file.
    logHostFileMessage(vesk::ERROR, "host file lines and comments disagree; nothing written");
    return HostFileResult_WriteFailed;
  }
  std::size_t size = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) size += lines[i].size() + comments[i].size();
  newContent.reserve(newContent.size() + size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    newContent += lines[i];
    newContent += comments[i];
    newContent += '\n';
  }
  std::string folder;
  if (const int result = getHostDirectoryPath(folder); result != HostFileResult_Success) {
    return result;
  }
  return writeNewDataIntoFile(folder, File_Type_HostFile);
}

int HostFileCleanUp::writeNewDataIntoFile(const std::string& folder, File_Type_e type) {
  if (type != File_Type_HostFile) return HostFileResult_Success;
  std::string hosts;
  if (!joinHostsPath(folder, hosts)) return HostFileResult_PathJoinFailed;
  // The bytes go out as they came in: the hosts file is bytes, and no conversion may alter
  // what was not removed. The write replaces the old file in one step (a temporary file with
  // its owner and mode, renamed over it), so the old file is never deleted first; a failure
  // leaves it in place and is logged by the write with the library's logger.
  if (!replaceHostFile(hosts, newContent, static_cast<vesk::AbstractLogger*>(HostFileCleanUpLog))) {
    return HostFileResult_WriteFailed;
  }
  return HostFileResult_Success;
}

int HostFileCleanUp::createBackup(const std::string& folder, File_Type_e type) {
  logHostFileMessage(vesk::INFO, "creating backUp for Previous Log File");
  if (type != File_Type_HostFile) return HostFileResult_Success;
  std::string hosts;
  if (!joinHostsPath(folder, hosts)) return HostFileResult_PathJoinFailed;
  if (!hostPathExists(hosts)) {
    logHostFileMessage(vesk::ERROR, "BackUp creation failed as host file did not exist");
    return HostFileResult_FileMissing;
  }
  // The copy deletes the old backup before it copies, and it would take a folder along whole
  // or delete a folder in the backup's place with everything in it. A hosts file that is no
  // plain file can never be backed up (nor rewritten), so it must be refused before the last
  // good backup is gone.
  if (const char* refusal = refusalToReplace(hosts, folder)) {
    logHostFileMessage(vesk::ERROR, refusal);
    return HostFileResult_BackupFailed;
  }
  const std::string backup = hosts + kHostBackupSuffix;
  bool backupIsFolder = false;
  if ((hostPathExists(backup, backupIsFolder) && backupIsFolder) || !copyHostFile(hosts, backup)) {
    return HostFileResult_BackupFailed;
  }
  logHostFileMessage(vesk::INFO, "back up file created!!");
  return HostFileResult_Success;
}

int HostFileCleanUp::removeFileEnteries(const std::string& folder, File_Type_e type) {
  if (type != File_Type_HostFile) return HostFileResult_Success;
  std::string hosts;
  if (!joinHostsPath(folder, hosts)) return HostFileResult_PathJoinFailed;
  if (processHostFile(hosts, false) != HostFileResult_Success) {
    logHostFileMessage(vesk::ERROR, "processiong host file failed");
    return HostFileResult_ReadForCleanFailed;
  }
  return writeNewDataIntoFinalString(std::string());
}
