// The sample-image makers as a user starts them, with the folder given on the command line.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "testing/ProcessRunner.h"

namespace {

// Makes `folder` the working directory of the process while it lives, as a user's shell that
// starts the programs there.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& folder) : saved_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    changed_ = saved_ >= 0 && ::chdir(folder.c_str()) == 0;
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  ~WorkingDirectory() {
    if (changed_ && ::fchdir(saved_) != 0) ADD_FAILURE() << "cannot return to the working directory";
    if (saved_ >= 0) ::close(saved_);
  }
  bool changed() const { return changed_; }

 private:
  int saved_;
  bool changed_ = false;
};

// A relative folder starts at the working directory, as with every command-line tool, and
// the image is made where the system resolves it.
TEST(ImageMakers, TakeAFolderRelativeToTheWorkingDirectory) {
  struct Case {
    const char* program;
    const char* folder;  // as given on the command line
    const char* made;    // below the working directory
  };
  const Case cases[] = {
      {MAKE_DEMO_IMAGE, "images/mac", "images/mac"},
      {MAKE_WINDOWS_DEMO_IMAGE, "./images/other/../windows/", "images/windows"},
  };
  // Taken before the working directory changes: the build folder may be named relative to it.
  std::vector<std::string> programs;
  for (const Case& c : cases) programs.push_back(std::filesystem::absolute(testing_support::buildPath(c.program)));
  std::string temporary = std::filesystem::temp_directory_path().string() + "/image-makers.XXXXXX";
  ASSERT_NE(::mkdtemp(temporary.data()), nullptr);
  const std::string top = std::filesystem::canonical(temporary).string();
  {
    const WorkingDirectory there(top);
    ASSERT_TRUE(there.changed());
    for (std::size_t index = 0; index < std::size(cases); ++index) {
      const Case& c = cases[index];
      SCOPED_TRACE(c.folder);
      const testing_support::ProgramRun run = testing_support::runProgram(programs[index], {c.folder}, {});
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
      const std::string made = top + "/" + c.made;
      EXPECT_TRUE(std::filesystem::is_regular_file(made + "/.machine/machine.conf"));
      EXPECT_NE(run.standardOutput.find(" machine image in " + made + "\n"), std::string::npos) << run.standardOutput;
    }
  }
  std::filesystem::remove_all(top);
}

}  // namespace
