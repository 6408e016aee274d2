#include "platform/win/Console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

// Runs `write` with standard output on a pipe and returns what it wrote.
template <typename Write>
std::string captureOutput(Write write) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(ends[1], STDOUT_FILENO);
  write();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(ends[1]);
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  ::close(ends[0]);
  return text;
}

// Standard input reads `typed`, then its end, while the object lives.
class TypedInput {
 public:
  explicit TypedInput(const std::string& typed) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    EXPECT_EQ(::write(ends[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::close(ends[1]);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
  }
  TypedInput(const TypedInput&) = delete;
  TypedInput& operator=(const TypedInput&) = delete;
  ~TypedInput() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = ::dup(STDIN_FILENO);
};

// The pages and the text mode are the process's: each test starts from the program's start.
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() { resetConsole(); }
  ~ConsoleTest() override { resetConsole(); }
  testing_support::ImageBuilder image{testing_support::ImageBuilder::Os::Windows};
};

TEST_F(ConsoleTest, CodePagesComeFromTheImageAndDecodeNarrowOutput) {
  image.setConfig("machine", "console_codepage", "850");
  EXPECT_EQ(consoleOutputCodePage(), 850u);
  EXPECT_EQ(consoleInputCodePage(), 850u);
  EXPECT_FALSE(setConsoleOutputCodePage(99999));
  // 0x82 is é in 850.
  EXPECT_EQ(captureOutput([] { EXPECT_EQ(writeConsoleBytes("caf\x82\n"), ERROR_SUCCESS); }), "caf\xC3\xA9\n");
  ASSERT_TRUE(setConsoleOutputCodePage(1252));
  EXPECT_EQ(captureOutput([] { EXPECT_EQ(writeConsoleBytes("caf\xE9"), ERROR_SUCCESS); }), "caf\xC3\xA9");
  setConsoleTextMode(true);
  EXPECT_EQ(captureOutput([] { EXPECT_EQ(writeConsoleWide(L"a\nb\x65E5\n"), ERROR_SUCCESS); }),
            "a\r\nb\xE6\x97\xA5\r\n");
  EXPECT_TRUE(attachParentConsole());

  // Back to the start: machine.conf's pages and no "\r".
  resetConsole();
  EXPECT_EQ(consoleOutputCodePage(), 850u);
  EXPECT_EQ(captureOutput([] { EXPECT_EQ(writeConsoleWide(L"a\n"), ERROR_SUCCESS); }), "a\n");
}

TEST_F(ConsoleTest, InputLinesArriveInTheInputCodePage) {
  TypedInput input("caf\xC3\xA9 \xE6\x97\xA5\r\nnext\n");
  std::string line;
  ASSERT_TRUE(setConsoleInputCodePage(437));
  EXPECT_TRUE(readConsoleLine(&line));
  EXPECT_EQ(line, "caf\x82 ?");
  EXPECT_TRUE(readConsoleLine(&line));
  EXPECT_EQ(line, "next");
  EXPECT_FALSE(readConsoleLine(&line));
}

// An answer must never be read as another one: a line that cannot be given in the input code
// page is no line at all.
TEST_F(ConsoleTest, AnInputCodePageThatCannotBeConvertedToReadsNoLine) {
  image.setConfig("machine", "console_codepage", "99999");
  TypedInput input("y\n");
  std::string line = "before";
  EXPECT_FALSE(readConsoleLine(&line));
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace winplat
