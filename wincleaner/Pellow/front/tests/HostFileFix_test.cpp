/*
 * Tests `fixHostFile`, both alone and from the main menu. The first test puts a chosen library at
 * `Tarnwick.dll` and sets the result the fake library reports through `FAKE_TARNWICK_RESULT`. It
 * then checks the return value, the log entry and the console line. The second test runs the whole
 * program on a hosts file that has one Korvo line. It declines once, then confirms, and reads the
 * file back each time.
 */
#include "wincleaner/Pellow/front/HostFileFix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "wincleaner/Pellow/front/tests/FrontTesting.h"

namespace front_testing {
namespace {

const std::string kTarnwick = std::string(pellow_testing::kProgramFolder) + "\\Tarnwick.dll";

// Reads the whole host file as raw bytes, so the library is copied into the image unchanged.
std::string hostBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HostFileFixTest : public pellow_testing::PellowFixture {
 protected:
  // Unsets the variable so a fake result cannot carry over into later tests in the same process.
  ~HostFileFixTest() override { unsetenv("FAKE_TARNWICK_RESULT"); }
};

class HostFileFixRun : public FrontFixture {};

TEST_F(HostFileFixTest, ResultsOfTheLibrary) {
  struct Case {
    std::string library;  // host path of the library placed as Tarnwick.dll; "" for none
    const char* result;
    bool fixed;
    std::string entry;
  };
  const Case cases[] = {
      {FAKE_TARNWICK, "0", true, "Number of entries fixed: 3"},
      {FAKE_TARNWICK, "16", false, "Error occurred while fixing HF entries: 16"},
      {FAKE_TARNWICK_WITHOUT_EXPORT, "0", false,
       "Tarnwick Exception: Korvo_Tarnwick_CleanHostFile is not exported by the library"},
      {"", "0", false, "DLL Handle invalid"},
  };
  // The cases share one log, so each failing case adds to the error count checked after the loop.
  for (const Case& c : cases) {
    if (c.library.empty()) {
      // With no library present, the load fails and the fix reports an invalid handle.
      std::filesystem::remove(image.host(kTarnwick));
    } else {
      image.file(kTarnwick, hostBytes(c.library), 0755);
    }
    setenv("FAKE_TARNWICK_RESULT", c.result, 1);
    console->output.clear();
    EXPECT_EQ(pellow::fixHostFile(state), c.fixed) << c.entry;
    EXPECT_TRUE(hasEntry(logEntries(), c.entry)) << c.entry;
    EXPECT_EQ(console->output, c.fixed ? "\n3 entries were fixed." : "") << c.entry;
  }
  // Three cases return false, and each leaves one error summary.
  EXPECT_EQ(state.log.errorSummaryList().size(), 3u);
}

TEST_F(HostFileFixRun, FixHostFileFromTheMainMenu) {
  installBuilt("Tarnwick.dll");
  image.setConfig("shell_folders", "csidl_37", "C:\\Windows\\System32");
  const std::string hosts = "C:\\Windows\\System32\\drivers\\etc\\hosts";
  image.file(hosts, "127.0.0.1 localhost\r\n127.0.0.1 activate.korvo.example\r\n");
  // The answers reach main-menu option 12, and "n" declines, so the hosts file keeps its Korvo
  // line.
  const RunResult declined = run({}, {"e", "y", "12", "n", ""});
  EXPECT_TRUE(hasEntry(declined.entries, "User confirmation on fixing Host File : NO"));
  EXPECT_NE(image.read(hosts)->find("korvo"), std::string::npos);

  const RunResult fixed = run({}, {"e", "y", "12", "y", ""});
  EXPECT_EQ(fixed.code, 0);
  EXPECT_TRUE(hasEntry(fixed.entries, "User confirmation on fixing Host File : YES"));
  EXPECT_TRUE(hasEntry(fixed.entries, "DLL Handle valid"));
  EXPECT_TRUE(hasEntry(fixed.entries, "Number of entries fixed: 1"));
  // The real library removes only the matching entry, hence "1 entries".
  EXPECT_EQ(image.read(hosts)->find("korvo"), std::string::npos);
  EXPECT_NE(fixed.output.find("\n1 entries were fixed."), std::string::npos);
}

}  // namespace
}  // namespace front_testing
