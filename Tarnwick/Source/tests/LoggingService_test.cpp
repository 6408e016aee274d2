// The library's own log "hostFileClean.log" in the console user's log folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "Tarnwick/Source/tests/TarnwickLibrary.h"
#include "platform/image/MachineFs.h"
#include "testing/ChildProcess.h"
#include "testing/LogRecords.h"

namespace tarnwick_testing {
namespace {

// The fields of each record: time, level, session id, domain, sub-domain, component, error,
// category, thread id, message.
std::vector<std::vector<std::string>> records(const std::string& log) {
  std::vector<std::vector<std::string>> result;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // A line that does not parse gives a different number of fields, and recordsWithMessage skips
    // it through its size check.
    result.push_back(testing_support::logRecordFields(line));
  }
  return result;
}

int recordsWithMessage(const std::string& log, const std::string& level,
                       const std::string& message) {
  int found = 0;
  for (const auto& fields : records(log)) {
    // The level is compared with its brackets, as in "[TRACE]", and the message must match
    // exactly.
    if (fields.size() == 10 && fields[1] == level && fields[9] == message) ++found;
  }
  return found;
}

TEST(LibraryLog, IsSetUpOncePerLoadWithTheModuleAsDomainAndCategory) {
  HostsImage image("127.0.0.1 keep.test\n");
  TarnwickLibrary library;
  int count = 0;
  // Three calls in one load must still give only one "initialized" record, so the set-up runs once
  // per load and not once per call.
  library.cleanUpRequired(&count);
  library.cleanUpRequired(&count);
  library.revertHostFile();

  const std::string log = image.log();
  EXPECT_EQ(recordsWithMessage(log, "[TRACE]", "Host File Clean Up initialized."), 1);
  const auto all = records(log);
  ASSERT_FALSE(all.empty());
  const std::vector<std::string>& first = all.front();
  ASSERT_EQ(first.size(), 10u);
  // Session id, sub-domain, component and error are empty, while domain and category both carry
  // the module name.
  EXPECT_EQ(first[2], "");
  EXPECT_EQ(first[3], "HostFileCleanUp");
  EXPECT_EQ(first[4], "");
  EXPECT_EQ(first[5], "");
  EXPECT_EQ(first[6], "");
  EXPECT_EQ(first[7], "HostFileCleanUp");
}

TEST(LibraryLog, RecordsTheStepsOfACleanUpAndOfAFailedRestore) {
  HostsImage image("127.0.0.1 keep.test\n");
  TarnwickLibrary library;
  ASSERT_EQ(library.cleanHostFile(nullptr), 0);
  ASSERT_EQ(library.revertHostFile(), 0);
  // The second revert finds no backup and returns 2, which is the source of the one ERROR record
  // checked below.
  ASSERT_EQ(library.revertHostFile(), 2);

  const std::string log = image.log();
  EXPECT_EQ(recordsWithMessage(log, "[INFO]", "creating backUp for Previous Log File"), 1);
  EXPECT_EQ(recordsWithMessage(log, "[INFO]", "back up file created!!"), 1);
  EXPECT_EQ(recordsWithMessage(log, "[INFO]", "host file reverted to previous entry"), 1);
  EXPECT_EQ(recordsWithMessage(log, "[ERROR]", "host back up file does not exists"), 1);
}

TEST(LibraryLog, IsTornDownWithTheLibraryAndSetUpAgainByTheNextLoad) {
  HostsImage image("127.0.0.1 keep.test\n");
  {
    TarnwickLibrary library;
    library.cleanUpRequired(nullptr);
  }
  // Leaving the scope unloads the library; this check confirms it, so the second load must set the
  // log up again, which gives two "initialized" records.
  EXPECT_FALSE(libraryIsLoaded());
  {
    TarnwickLibrary library;
    library.cleanUpRequired(nullptr);
  }
  EXPECT_EQ(recordsWithMessage(image.log(), "[TRACE]", "Host File Clean Up initialized."), 2);
}

TEST(LibraryLog, LinkPlantedAtTheLogPathIsNotFollowed) {
  HostsImage image("127.0.0.1 keep.test\n");
  // The log path is a link to another file. After the call that file keeps its bytes and the link
  // still points where it did, so the log neither wrote through the link nor replaced it.
  image.builder().file("/private/etc/sudoers", "root ALL\n").link(kLogPath, "/private/etc/sudoers");
  TarnwickLibrary library;

  int count = -1;
  EXPECT_EQ(library.cleanUpRequired(&count), 0);
  EXPECT_EQ(image.builder().read("/private/etc/sudoers"), "root ALL\n");
  EXPECT_EQ(machine::readlink(kLogPath, machine::noFollow()), "/private/etc/sudoers");
}

// A pipe in the user's log folder in place of the log: the clean-up goes on without the log
// instead of waiting for a reader.
TEST(LibraryLog, APipePlantedAtTheLogPathNeitherHoldsNorStopsTheCleanUp) {
  HostsImage image("127.0.0.1 blocked.test\n");
  image.builder().folder("/Users/alice/Library/Logs");
  // host maps the image path to a real path, where mkfifo puts a pipe in place of the log.
  ASSERT_EQ(::mkfifo(image.builder().host(kLogPath).c_str(), 0666), 0);
  // The clean-up runs in a child process, so a call that blocked on the pipe would show in the
  // child's status instead of holding the test itself.
  const int status = inChild(
      [] {
        TarnwickLibrary library;
        const char* const domains[] = {"blocked\\.test", nullptr};
        int count = -1;
        // The child exits with 0 only if the clean-up succeeded and counted exactly one removal.
        return library.cleanHostFileForDomains(domains, &count) == 0 && count == 1 ? 0 : 1;
      },
      5);
  EXPECT_EQ(status, 0);
  // A pattern without the [^,\s]* wrapper still removes the name and leaves the space before it.
  EXPECT_EQ(image.hosts(), "127.0.0.1 \n");
}

}  // namespace
}  // namespace tarnwick_testing
