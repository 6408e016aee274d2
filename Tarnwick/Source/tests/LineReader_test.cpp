/*
 * Tests two line splitters that must agree. zbv_fgetline reads one line at a time from a FILE
 * stream, and nextLine walks a string from an offset. Both end a line at LF, at CR LF or at a lone
 * CR, drop the line end, keep NUL and non-UTF-8 bytes, and return a last line that has no line
 * end. A read error makes zbv_fgetline return -1 with an empty line and leaves the error flag set
 * on the stream.
 */
#include "Tarnwick/Source/Header/LineReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "testing/ImageBuilder.h"

namespace {

using namespace std::string_literals;

// With this deleter the unique_ptr closes the stream on every return, including after a failed
// EXPECT.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// Every line of `bytes` as the reader returns them, until it reports the end.
std::vector<std::string> readLines(std::string bytes) {
  // fmemopen needs a buffer of at least one byte; the stream still holds only `size` bytes.
  const std::size_t size = bytes.size();
  bytes.push_back('\0');
  std::unique_ptr<FILE, FileCloser> file(fmemopen(bytes.data(), size, "r"));
  EXPECT_NE(file, nullptr);
  std::vector<std::string> lines;
  std::string line;
  // A negative result ends the loop. Each length must equal line.size(), so NUL bytes are counted
  // too.
  for (long length; (length = zbv_fgetline(file.get(), line)) >= 0;) {
    EXPECT_EQ(static_cast<std::size_t>(length), line.size());
    lines.push_back(line);
  }
  EXPECT_FALSE(std::ferror(file.get()));
  return lines;
}

// Every line of `bytes` as nextLine() splits them.
std::vector<std::string> splitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // nextLine moves at past the line end and returns false once the bytes are used up; each view
  // points into bytes and is copied here.
  for (std::string_view line; nextLine(bytes, &at, &line);) lines.emplace_back(line);
  return lines;
}

// One table serves both splitters, so they are held to the same lines.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(LineReader, SplitsAtEveryKindOfLineEndAndKeepsEveryByte) {
  const std::string longLine(5000, 'x');
  const Case cases[] = {
      {"empty file", "", {}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"lone CR", "a\rb\r", {"a", "b"}},
      {"CR then CR LF", "\r\r\n", {"", ""}},
      {"empty lines", "\n\n", {"", ""}},
      {"no final line end", "a\nlast", {"a", "last"}},
      {"NUL bytes", "a\0b\n\0\n"s, {"a\0b"s, "\0"s}},
      {"long line", longLine + "\r\nnext", {longLine, "next"}},
      {"bytes that are not UTF-8", "\xFF\xFE\x80\n", {"\xFF\xFE\x80"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readLines(c.bytes), c.lines);
    EXPECT_EQ(splitLines(c.bytes), c.lines);
  }
}

TEST(LineReader, ReadErrorEndsTheLinesAndShowsInTheStream) {
  testing_support::ImageBuilder image;
  image.folder("/private/etc/hosts");
  // A stream over a folder: every read of it fails.
  const int folder = machine::open("/private/etc/hosts", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0) << machine::lastError();
  std::unique_ptr<FILE, FileCloser> file(::fdopen(folder, "r"));
  ASSERT_NE(file, nullptr);

  // The "stale" start value shows that the reader clears the line when it fails instead of leaving
  // the old text.
  std::string line = "stale";
  EXPECT_EQ(zbv_fgetline(file.get(), line), -1);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(std::ferror(file.get()));
}

}  // namespace
