// Counting, cleaning and rewriting of the hosts file, through the exported functions with
// the tests' own patterns (no test depends on what the built-in list holds).
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Source/Header/EndPointsList.h"
#include "Tarnwick/Source/tests/TarnwickLibrary.h"
#include "platform/image/Faults.h"
#include "platform/image/MachineFs.h"
#include "testing/fixtures/hosts/HostsFileFixtures.h"
#include "utils/StringUtils.h"

namespace tarnwick_testing {
namespace {

using namespace std::string_literals;

// blocked.test: one pattern; twice.test: the pattern listed twice; metrics.blocked.test: two
// patterns; adsN.spam.test: a caller pattern of another form, which removes only what it
// matches.
const char* const kPatterns[] = {
    "[^,\\s]*blocked\\.test[^,\\s]*",
    "[^,\\s]*twice\\.test[^,\\s]*",
    "[^,\\s]*twice\\.test[^,\\s]*",
    "[^,\\s]*metrics\\.[^,\\s]*",
    "ads[0-9]+\\.spam\\.test",
    nullptr,
};

// Both fields start at -1 so an output the library never wrote shows up as a mismatch.
struct Clean {
  int result = -1;
  int count = -1;
};

// Defaults to kPatterns, a null-terminated array in the form the export takes.
Clean cleanWith(const TarnwickLibrary& library, const char* const* patterns = kPatterns) {
  Clean clean;
  clean.result = library.cleanHostFileForDomains(patterns, &clean.count);
  return clean;
}

// The clean-up as its rules read, with no shortcut: every pattern on every comma item for
// the count and on every line for the removal.
struct Reference {
  // The whole expected file after clean-up, each line ended by one line feed.
  std::string content;
  int count = 0;
};

// Splits on LF, CR or CR LF, each ending one line, and keeps a last line that has no line end;
// empty input gives no lines. For example a, CR LF, CR, b, LF, LF, c gives the lines a, empty, b,
// empty and c.
std::vector<std::string> splitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    open = true;
    if (bytes[i] == '\n' || bytes[i] == '\r') {
      // A CR directly followed by LF is one line end, so the LF is skipped rather than making an
      // empty line.
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
    } else {
      line += bytes[i];
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

std::string tidy(const std::string& text) {
  const char* whitespace = " \t\n\v\f\r";
  const std::size_t gap = text.find_first_of(whitespace);
  if (gap == std::string::npos) return text;
  // When only whitespace follows the first gap, find_first_not_of gives npos and the clamp leaves
  // an empty tail.
  const std::size_t tailStart = std::min(text.find_first_not_of(whitespace, gap), text.size());
  std::string tail = text.substr(tailStart);
  while (!tail.empty() && tail.front() == ',') tail.erase(0, 1);
  while (!tail.empty() && tail.back() == ',') tail.pop_back();
  tail = boost::regex_replace(tail, boost::regex(",[\\s]*,*"), ","s);
  return text.substr(0, tailStart) + tail;
}

// Counts and removes line by line. The text before the first '#' is split on commas and each
// pattern is tried on each item, one count per pattern per matching item, so a pattern listed
// twice counts twice. Removal applies every pattern, case-insensitively, to that text, then tidies
// it and appends the comment again.
Reference referenceClean(const std::string& bytes, const std::vector<std::string>& patterns) {
  std::vector<boost::regex> expressions;
  for (const std::string& pattern : patterns) {
    expressions.emplace_back(pattern, boost::regex::perl | boost::regex::icase);
  }
  Reference reference;
  for (const std::string& line : splitLines(bytes)) {
    const std::size_t hash = line.find('#');
    std::string text = hash == std::string::npos ? line : line.substr(0, hash);
    const std::string comment = hash == std::string::npos ? "" : line.substr(hash);
    std::vector<std::string> items;
    StringUtils::SplitStrings(items, text, ",");
    for (const std::string& pattern : patterns) {
      for (const std::string& item : items) {
        if (StringUtils::MatchRegularExpression(pattern, item, false)) ++reference.count;
      }
    }
    // Lines that start with '#' and empty lines are copied unchanged; on other lines only the part
    // before '#' is cleaned.
    if (hash != 0 && !line.empty()) {
      for (const boost::regex& expression : expressions) {
        text = boost::regex_replace(text, expression, ""s);
      }
      text = tidy(text);
    }
    // Every line, whatever it ended with, gets one line feed, as the library writes it.
    reference.content += text + comment + "\n";
  }
  return reference;
}

// Stops at the null terminator, which is not copied.
std::vector<std::string> listOf(const char* const* patterns) {
  std::vector<std::string> list;
  for (; *patterns != nullptr; ++patterns) list.emplace_back(*patterns);
  return list;
}

struct LineCase {
  std::string line;
  std::string stored;
  int count;
};

// Each case rewrites the one hosts file and cleans it with kPatterns, and the count is per comma
// item, not per host. So "x.blocked.test y.blocked.test" is one item: it counts 1 and leaves both
// spaces. The comma form counts 2, and twice.test counts 2 because its pattern is listed twice.
TEST(HostsFileCleaning, EachLineIsCountedAndCleaned) {
  const std::string kLong(3000, 'a');
  // The spam pattern has no surrounding runs, so in "my-ads42.spam.test.example" only the match
  // goes and "my-.example" stays. In "blocked.test,keep.test" removal leaves ",keep.test" and
  // tidying drops the leading comma.
  const LineCase cases[] = {
      {"127.0.0.1 keep.test", "127.0.0.1 keep.test", 0},
      {"127.0.0.1 blocked.test", "127.0.0.1 ", 1},
      {"127.0.0.1 WWW.Blocked.TEST", "127.0.0.1 ", 1},
      {"127.0.0.1 a.blocked.test keep.test", "127.0.0.1  keep.test", 1},
      {"127.0.0.1 blocked.test,keep.test", "127.0.0.1 keep.test", 1},
      {"127.0.0.1 keep.test,blocked.test", "127.0.0.1 keep.test", 1},
      {"127.0.0.1 keep.test,blocked.test,other.test", "127.0.0.1 keep.test,other.test", 1},
      {"127.0.0.1 x.blocked.test y.blocked.test", "127.0.0.1  ", 1},
      {"127.0.0.1 x.blocked.test,y.blocked.test", "127.0.0.1 ", 2},
      {"127.0.0.1 twice.test", "127.0.0.1 ", 2},
      {"127.0.0.1 metrics.blocked.test", "127.0.0.1 ", 2},
      {"127.0.0.1 ads42.spam.test", "127.0.0.1 ", 1},
      {"127.0.0.1 my-ads42.spam.test.example", "127.0.0.1 my-.example", 1},
      {"127.0.0.1\tblocked.test\tkeep.test", "127.0.0.1\t\tkeep.test", 1},
      {"  127.0.0.1 blocked.test", "  127.0.0.1 ", 1},
      {"blocked.test", "", 1},
      {"127.0.0.1 blocked.test # note", "127.0.0.1  # note", 1},
      {"127.0.0.1 keep.test # blocked.test", "127.0.0.1 keep.test # blocked.test", 0},
      {"# 127.0.0.1 blocked.test", "# 127.0.0.1 blocked.test", 0},
      {"#127.0.0.1 blocked.test,twice.test", "#127.0.0.1 blocked.test,twice.test", 0},
      // Lines with commas are tidied also when nothing was removed from them.
      {"127.0.0.1 keep.test, other.test,", "127.0.0.1 keep.test,other.test", 0},
      {"127.0.0.1 ,keep.test, ,,other.test,", "127.0.0.1 keep.test,other.test", 0},
      // No byte is lost: long lines, NUL bytes, bytes that are not UTF-8.
      {"127.0.0.1 " + kLong + " blocked.test keep.test", "127.0.0.1 " + kLong + "  keep.test", 1},
      {"127.0.0.1 keep.test\0tail blocked.test"s, "127.0.0.1 keep.test\0tail "s, 1},
      {"\0" "127.0.0.1 blocked.test"s, "\0" "127.0.0.1 "s, 1},
      {"127.0.0.1 caf\xE9.test \xFF\xFE", "127.0.0.1 caf\xE9.test \xFF\xFE", 0},
  };
  // The library and the image are shared by every case; only the file's content changes between
  // calls.
  HostsImage image("");
  TarnwickLibrary library;
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 80));
    image.builder().file(kHostsPath, c.line + "\n");
    const Clean clean = cleanWith(library);
    EXPECT_EQ(clean.result, 0);
    EXPECT_EQ(clean.count, c.count);
    EXPECT_EQ(image.hosts(), c.stored + "\n");
    EXPECT_EQ(image.backup(), c.line + "\n");
  }
}

struct FileCase {
  const char* name;
  std::string before;
  std::string after;
};

// Every line end, whether CR, LF or CR LF, becomes one LF, a last line without one gains one, and
// an empty file stays empty; the backup keeps the original bytes.
TEST(HostsFileCleaning, LineEndsBecomeOneLineFeedEach) {
  const FileCase cases[] = {
      {"empty file", "", ""},
      {"CR LF", "a\r\nb\r\n", "a\nb\n"},
      {"lone CR", "a\rb\r", "a\nb\n"},
      {"mixed", "a\r\n\rb\n\nc", "a\n\nb\n\nc\n"},
      {"no final line end", "127.0.0.1 keep.test", "127.0.0.1 keep.test\n"},
      {"empty lines", "\n\n", "\n\n"},
      {"matching line with CR LF", "127.0.0.1 blocked.test\r\n::1 keep.test\r\n",
       "127.0.0.1 \n::1 keep.test\n"},
  };
  HostsImage image("");
  TarnwickLibrary library;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    image.builder().file(kHostsPath, c.before);
    EXPECT_EQ(cleanWith(library).result, 0);
    EXPECT_EQ(image.hosts(), c.after);
    EXPECT_EQ(image.backup(), c.before);
  }
}

// Patterns are trimmed of blanks before use and an all-blank one is skipped, so the padded pattern
// still removes and counts its host once.
TEST(HostsFileCleaning, CallerPatternsAreTrimmedAndBlankOnesSkipped) {
  HostsImage image("127.0.0.1 blocked.test keep.test\n");
  TarnwickLibrary library;
  const char* const padded[] = {" \t[^,\\s]*blocked\\.test[^,\\s]*  ", " \t ", nullptr};

  const Clean clean = cleanWith(library, padded);
  EXPECT_EQ(clean.result, 0);
  EXPECT_EQ(clean.count, 1);
  EXPECT_EQ(image.hosts(), "127.0.0.1  keep.test\n");
}

// Even with no usable pattern the file is backed up and rewritten, so CR LF becomes LF and the
// comma list is tidied.
TEST(HostsFileCleaning, AllBlankPatternsRemoveNothingButStillBackUpAndRewrite) {
  const std::string before = "127.0.0.1 blocked.test, keep.test\r\n";
  HostsImage image(before);
  TarnwickLibrary library;
  const char* const blank[] = {" ", "\t", nullptr};

  const Clean clean = cleanWith(library, blank);
  EXPECT_EQ(clean.result, 0);
  EXPECT_EQ(clean.count, 0);
  EXPECT_EQ(image.hosts(), "127.0.0.1 blocked.test,keep.test\n");
  EXPECT_EQ(image.backup(), before);
}

// The backup is replaced on each clean-up, so after a second run it holds the once-cleaned file,
// not the original.
TEST(HostsFileCleaning, SecondCleanUpBacksUpTheCleanedFile) {
  HostsImage image("127.0.0.1 blocked.test\n::1 keep.test\n");
  TarnwickLibrary library;

  EXPECT_EQ(cleanWith(library).count, 1);
  const Clean second = cleanWith(library);
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.count, 0);
  EXPECT_EQ(image.backup(), "127.0.0.1 \n::1 keep.test\n");
  EXPECT_EQ(image.hosts(), "127.0.0.1 \n::1 keep.test\n");
}

// Mode 0640 and owner 501:20 survive the rewrite, and afterwards the folder lists only the hosts
// file and its backup.
TEST(HostsFileCleaning, RewriteKeepsOwnerAndModeAndLeavesNoTemporaryFile) {
  HostsImage image("");
  image.builder().file(kHostsPath, "127.0.0.1 blocked.test\n", 0640).owner(kHostsPath, 501, 20);
  TarnwickLibrary library;

  EXPECT_EQ(cleanWith(library).result, 0);
  struct stat info;
  ASSERT_EQ(machine::stat(kHostsPath, &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, 501u);
  EXPECT_EQ(info.st_gid, 20u);
  EXPECT_EQ(machine::list("/private/etc"), (std::vector<std::string>{"hosts", "hosts_bkup"}));
}

// Counting runs before cleaning because cleaning removes what it would count. Both must equal the
// reference over the built-in list on a 4,000-line file with 200 matching lines, plus one line
// whose 5,000-character name comes before a matching host.
TEST(HostsFileCleaning, CountOnlyAndCleanUpAgreeWithTheRulesOnTheBuiltInList) {
  std::vector<std::string> builtIn;
  createEndPointsList(builtIn);
  testing_support::AdBlockingHostsOptions options;
  options.entryLines = 4000;
  options.matchingLines = 200;
  options.matchingHosts = testing_support::hostNamesOfPatterns(builtIn);
  options.varied = true;
  const std::string before = testing_support::makeAdBlockingHostsFile(options) +
                             "0.0.0.0 " + std::string(5000, 'x') + " " +
                             options.matchingHosts.front() + "\n";
  HostsImage image(before);
  TarnwickLibrary library;

  int counted = -1;
  ASSERT_EQ(library.cleanUpRequired(&counted), 0);
  int cleaned = -1;
  ASSERT_EQ(library.cleanHostFile(&cleaned), 0);

  const Reference reference = referenceClean(before, builtIn);
  // Some of the 200 matching lines are commented out; most are not.
  EXPECT_GT(reference.count, 150);
  EXPECT_EQ(counted, reference.count);
  EXPECT_EQ(cleaned, reference.count);
  EXPECT_EQ(image.hosts(), reference.content);
  EXPECT_EQ(image.backup(), before);
}

// Caller patterns of both forms, including one that matches inside a longer name, must give the
// reference's count and content.
TEST(HostsFileCleaning, CallerPatternsOfAnyFormAgreeWithTheRules) {
  testing_support::AdBlockingHostsOptions options;
  options.entryLines = 3000;
  options.matchingLines = 150;
  options.matchingHosts = {"blocked.test", "metrics.blocked.test", "twice.test", "ads7.spam.test",
                           "x.ads12.spam.test.y"};
  options.varied = true;
  options.seed = 7;
  const std::string before = testing_support::makeAdBlockingHostsFile(options);
  HostsImage image(before);
  TarnwickLibrary library;

  const Clean clean = cleanWith(library);
  const Reference reference = referenceClean(before, listOf(kPatterns));
  EXPECT_EQ(clean.result, 0);
  EXPECT_EQ(clean.count, reference.count);
  EXPECT_EQ(image.hosts(), reference.content);
}

// Faults injected into the image layer apply to the library too: it shares that layer.
class InjectedFaults : public ::testing::Test {
 protected:
  // Clears injected faults when each test ends so none carries into a later test.
  ~InjectedFaults() override { machine::clearFaults(); }
};

// With writes to the hosts path failing, the result is 9 but the count of 1 is still reported. The
// backup is written, the old file stays, and no extra file is left in the folder.
TEST_F(InjectedFaults, FailedRewriteKeepsTheOldHostsFile) {
  const std::string before = "127.0.0.1 blocked.test\n";
  HostsImage image(before);
  TarnwickLibrary library;
  machine::failWritesUnder(kHostsPath);

  const Clean clean = cleanWith(library);
  EXPECT_EQ(clean.result, 9);
  EXPECT_EQ(clean.count, 1);
  EXPECT_EQ(image.hosts(), before);
  EXPECT_EQ(image.backup(), before);
  EXPECT_EQ(machine::list("/private/etc"), (std::vector<std::string>{"hosts", "hosts_bkup"}));
  // The write reports its failure in the library's own log.
  EXPECT_NE(image.log().find("[ERROR]"), std::string::npos);
}

// When the backup cannot be written the call returns 8 and the hosts file is left as it was.
TEST_F(InjectedFaults, FailedBackupCleansNothing) {
  const std::string before = "127.0.0.1 blocked.test\n";
  HostsImage image(before);
  TarnwickLibrary library;
  machine::failWritesUnder(kBackupPath);

  EXPECT_EQ(cleanWith(library).result, 8);
  EXPECT_EQ(image.hosts(), before);
}

// What stands at the hosts file's name decides what each task may do. Counting only reads, so
// it reads through a link; the clean-up replaces the file at the name, so it touches nothing
// that is no plain file, says why, and keeps the last good backup.
TEST(HostsFileFaults, WhatIsNoPlainHostsFileIsCountedAtMostAndNeverReplaced) {
  // countResult and count are what the count-only export returns and reports, cleanResult is what
  // the clean-up returns, and logged holds the lines the log must contain.
  struct Case {
    const char* name;
    std::function<void(testing_support::ImageBuilder&)> plant;
    int countResult;
    int count;
    int cleanResult;
    std::vector<const char*> logged;
  };
  std::vector<std::string> builtIn;
  createEndPointsList(builtIn);
  // One line that the built-in list, which counting uses, matches once.
  const std::string matchingLine = "127.0.0.1 " + testing_support::hostNamesOfPatterns(builtIn).front() + "\n";
  const char* kNotFound = "BackUp creation failed as host file did not exist";
  const char* kUnreadable = "could not open host file for read operation";
  // A missing file and a link to nothing both give 2 from each task. A folder, a pipe or a link to
  // a folder gives 6 when counting. The clean-up gives 8 for each of those and for a link to a
  // readable file, which counting reads through and counts once.
  const Case cases[] = {
      {"no hosts file", [](testing_support::ImageBuilder&) {}, 2, 0, 2, {kNotFound}},
      {"a folder",
       [](testing_support::ImageBuilder& builder) { builder.file("/private/etc/hosts/entry", "kept"); },
       6,
       0,
       8,
       {kUnreadable, "host file is not a regular file; it is neither backed up nor rewritten"}},
      {"a link to a file",
       [&](testing_support::ImageBuilder& builder) {
         builder.file("/private/etc/hosts.managed", matchingLine).link(kHostsPath, "hosts.managed");
       },
       0,
       1,
       8,
       {"host file is a symbolic link; it is neither backed up nor rewritten through it"}},
      {"a link to nothing",
       [](testing_support::ImageBuilder& builder) { builder.link(kHostsPath, "/private/etc/hosts.gone"); },
       2,
       0,
       2,
       {kNotFound}},
      {"a link to a folder",
       [](testing_support::ImageBuilder& builder) {
         builder.file("/private/etc/hosts.d/entry", "kept").link(kHostsPath, "hosts.d");
       },
       6,
       0,
       8,
       {kUnreadable, "host file is a symbolic link; it is neither backed up nor rewritten through it"}},
      // Opening a pipe for reading would wait for a writer for ever.
      {"a named pipe",
       [](testing_support::ImageBuilder& builder) {
         ASSERT_EQ(::mkfifo(builder.host(kHostsPath).c_str(), 0644), 0);
       },
       6,
       0,
       8,
       {kUnreadable, "host file is not a regular file; it is neither backed up nor rewritten"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh image with no hosts file and a backup that must come through
    // both calls unchanged.
    HostsImage image(std::nullopt);
    image.builder().file(kBackupPath, "127.0.0.1 original\n");
    c.plant(image.builder());
    struct stat planted {};
    // lstat without following records whether something stands at the name, and its inode, so the
    // check below can tell a replaced entry from the planted one.
    const bool hasHosts = machine::lstat(kHostsPath, &planted, machine::noFollow()) == 0;
    TarnwickLibrary library;

    int count = -1;
    EXPECT_EQ(library.cleanUpRequired(&count), c.countResult);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(cleanWith(library).result, c.cleanResult);
    for (const char* line : c.logged) EXPECT_NE(image.log().find(line), std::string::npos) << line;
    EXPECT_EQ(image.backup(), "127.0.0.1 original\n");
    struct stat after {};
    EXPECT_EQ(machine::lstat(kHostsPath, &after, machine::noFollow()) == 0, hasHosts);
    if (hasHosts) {
      // The same inode after both calls shows the entry at the name was not replaced.
      EXPECT_EQ(after.st_ino, planted.st_ino);
    }
    // Only the link-to-file case creates this target, and its content must be untouched.
    const std::optional<std::string> linked = image.builder().read("/private/etc/hosts.managed");
    if (linked) {
      EXPECT_EQ(*linked, matchingLine);
    }
  }
}

// A folder at the backup path makes the clean-up return 8 without touching the hosts file or the
// folder's entry.
TEST(HostsFileFaults, BackupThatIsAFolderIsNotReplaced) {
  const std::string before = "127.0.0.1 blocked.test\n";
  HostsImage image(before);
  image.builder().file("/private/etc/hosts_bkup/entry", "kept");
  TarnwickLibrary library;

  EXPECT_EQ(cleanWith(library).result, 8);
  EXPECT_EQ(image.hosts(), before);
  EXPECT_EQ(image.builder().read("/private/etc/hosts_bkup/entry"), "kept");
}

}  // namespace
}  // namespace tarnwick_testing
