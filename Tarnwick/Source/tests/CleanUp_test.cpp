// The clean-up's own steps, called directly: a reading that fails after the backup was made
// must stop the rewrite with its own result and say so in the library's log.
#include "Tarnwick/Source/Header/CleanUp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Tarnwick/Source/Header/LoggingService.h"
#include "testing/ImageBuilder.h"

namespace {

constexpr const char* kHostsFolder = "//private//etc//";
constexpr const char* kLogPath = "/Users/alice/Library/Logs/hostFileClean.log";

// The line of `log` that holds `message`, or "".
std::string lineWith(const std::string& log, const std::string& message) {
  const std::size_t found = log.find(message);
  if (found == std::string::npos) return {};
  const std::size_t start = log.rfind('\n', found);
  const std::size_t begin = start == std::string::npos ? 0 : start + 1;
  return log.substr(begin, log.find('\n', found) - begin);
}

class CleanUpSteps : public ::testing::Test {
 protected:
  CleanUpSteps() { image_.addUser("alice", 501, 20).setConsoleUser("alice").folder("/private/etc"); }
  // The first task set the library's log up in this image, which goes with the test.
  ~CleanUpSteps() override { ResetLogger(); }
  testing_support::ImageBuilder image_;
};

TEST_F(CleanUpSteps, ReadingThatFailsForTheCleanUpIsResult13AndRewritesNothing) {
  struct Case {
    const char* name;
    std::function<void(testing_support::ImageBuilder&)> plant;
    std::vector<const char*> logged;
  };
  const Case cases[] = {
      {"hosts file gone since the backup", [](testing_support::ImageBuilder&) {}, {"processiong host file failed"}},
      {"hosts file that cannot be read",
       [](testing_support::ImageBuilder& image) { image.file("/private/etc/hosts/entry", "kept"); },
       {"could not open host file for read operation", "processiong host file failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant(image_);
    const std::size_t logged = image_.read(kLogPath).value_or("").size();
    CleanUp cleanUp;

    EXPECT_EQ(cleanUp.removeFileEnteries(kHostsFolder, File_Type_HostFile), 13);
    const std::string log = image_.read(kLogPath).value_or("").substr(logged);
    for (const char* message : c.logged) {
      EXPECT_NE(lineWith(log, message).find("[ERROR]"), std::string::npos) << message << "\n" << log;
    }
    EXPECT_FALSE(image_.exists("/private/etc/hosts_bkup"));
  }
  EXPECT_EQ(image_.read("/private/etc/hosts/entry"), "kept");
}

}  // namespace
