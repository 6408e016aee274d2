/*
 * Checks the buffer-backed unzipper against archives that zipBytes builds in memory and extracts
 * onto a simulated Windows image. Each test builds an archive, runs it through extract, then reads
 * the image to see what was written, refused or left alone. The tests cover unpacking below the
 * target folder, refusing names that leave it or that pass through links, and failing the whole
 * extraction on any damaged archive. They also cover clamping and read-only behaviour of the
 * in-memory stream callbacks, and the stored DOS time being read as local time.
 */
#include "wincleaner/Quenford/Unzipper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/image/MachineFs.h"
#include "testing/ImageBuilder.h"
#include "testing/ScopedTimeZone.h"
#include "tools/ZipWriter.h"

namespace quenford {
namespace {

using testing_support::ImageBuilder;
using zipwriter::ZipMember;
using zipwriter::zipBytes;

constexpr wchar_t kTarget[] = L"C:\\Target";

// Builds a new unzipper over the archive string's data and size for each call, so the string must
// stay alive until ExtractAllTo returns.
bool extract(const std::string& archive, const std::wstring& folder = kTarget) {
  CBufferUnzipper unzipper(archive.data(), archive.size());
  return unzipper.ExtractAllTo(folder);
}

// Bytes that deflate cannot shrink to nothing, so a member spans several inflated pieces.
std::string patternedBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& byte : bytes) {
    // Linear congruential step. Its high byte is taken below because the low bits of such a
    // generator repeat with short periods.
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Offset of the n-th (0-based) occurrence of `needle`.
size_t nthOffset(const std::string& haystack, const std::string& needle, int n) {
  size_t at = haystack.find(needle);
  while (n-- > 0 && at != std::string::npos) at = haystack.find(needle, at + 1);
  return at;
}

// Reads four bytes at `at` as little-endian, adds `amount` with 32-bit wraparound, and writes them
// back. For example, 0A 00 00 00 plus 10 becomes 14 00 00 00.
void addToLittleEndian32(std::string* bytes, size_t at, uint32_t amount) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>((*bytes)[at + i]);
  value += amount;
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

class UnzipperTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test starts from its own image.
  ImageBuilder image{ImageBuilder::Os::Windows};
};

TEST_F(UnzipperTest, UnpacksFilesBelowTheFolder) {
  const std::string big = patternedBytes(200 * 1024);
  // An existing file at the same path must be replaced by the archive's bytes.
  image.file("C:\\Target\\big.bin", "an older file of the same name");
  const std::string archive = zipBytes({{"a/b/deep.txt", "two levels down"},
                                        {"folder-only/", ""},
                                        {"big.bin", big},
                                        {"sub\\mixed.txt", "backslash separator"}});
  ASSERT_TRUE(extract(archive));
  EXPECT_EQ(image.read("C:\\Target\\a\\b\\deep.txt"), "two levels down");
  EXPECT_EQ(image.read("C:\\Target\\big.bin"), big);
  EXPECT_EQ(image.read("C:\\Target\\sub\\mixed.txt"), "backslash separator");
  // A folder entry alone creates nothing: folders come only as parents of files.
  EXPECT_FALSE(image.exists("C:\\Target\\folder-only"));
}

TEST_F(UnzipperTest, RefusesNamesThatLeaveTheFolder) {
  const char* const names[] = {"..\\x", "../x", "a/../../x", "a/../b", "\\abs", "/abs", "C:x",
                               "C:\\abs", "a:s",  "",          "x\\..\\..\\s"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    image.folder("C:\\Target\\a");
    const std::string archive = zipBytes({{"first.txt", "fine"}, {name, "escaped"}});
    EXPECT_FALSE(extract(archive));
    // These are the places the bad names could reach. "a/../b" would resolve to C:\Target\b, still
    // inside the folder, yet it must be refused too.
    for (const char* outside : {"C:\\x", "C:\\abs", "C:\\b", "C:\\s", "C:\\Target\\b", "C:\\a"}) {
      EXPECT_FALSE(image.exists(outside)) << outside;
    }
  }
}

TEST_F(UnzipperTest, NeverWritesThroughALink) {
  image.file("C:\\Outside\\victim.txt", "kept");
  // Target\sub is a link out of the target folder, so "sub/planted.txt" would land in C:\Outside.
  image.link("C:\\Target\\sub", "C:\\Outside");
  EXPECT_FALSE(extract(zipBytes({{"sub/planted.txt", "through the junction"}})));
  EXPECT_FALSE(image.exists("C:\\Outside\\planted.txt"));
  EXPECT_FALSE(extract(zipBytes({{"sub/deeper/planted.txt", "through the junction"}})));
  EXPECT_FALSE(image.exists("C:\\Outside\\deeper"));

  image.link("C:\\Target\\file.txt", "C:\\Outside\\victim.txt");
  EXPECT_FALSE(extract(zipBytes({{"file.txt", "over the link's target"}})));
  EXPECT_EQ(image.read("C:\\Outside\\victim.txt"), "kept");

  // The target folder itself a link.
  image.link("C:\\Linked", "C:\\Outside");
  EXPECT_FALSE(extract(zipBytes({{"new.txt", "x"}}), L"C:\\Linked"));
  EXPECT_FALSE(image.exists("C:\\Outside\\new.txt"));
}

TEST_F(UnzipperTest, OnlyAWholeArchiveCounts) {
  const std::string two = zipBytes({{"one.txt", "first"}, {"two.txt", "second"}});
  // "PK\1\2" is the ZIP central-directory record signature, so occurrence 0 is where the directory
  // starts.
  const size_t directory = nthOffset(two, "PK\1\2", 0);
  ASSERT_NE(directory, std::string::npos);

  std::string damagedDirectory = two;
  damagedDirectory.replace(nthOffset(two, "PK\1\2", 1), 4, "XXXX");

  std::string crcMismatch = zipBytes({{"stored.txt", "stored bytes read back", 0, false}});
  // Flipping bit 0x20 turns a letter's case in the stored data without touching the header, so the
  // recorded CRC no longer matches.
  crcMismatch[crcMismatch.find("stored bytes")] ^= 0x20;

  // The deflate stream ends before the size both headers give.
  std::string shortMember = zipBytes({{"short.txt", "whole text"}});
  // Offset 22 of the first local header is its uncompressed size. Offset 24 of the central record
  // is the same field. Raising both by 10 keeps the headers in agreement, while the data ends 10
  // bytes short.
  addToLittleEndian32(&shortMember, 22, 10);
  addToLittleEndian32(&shortMember, nthOffset(shortMember, "PK\1\2", 0) + 24, 10);

  struct Case {
    const char* what;
    std::string archive;
  };
  const Case cases[] = {
      {"no entries", zipBytes({})},
      {"cut inside the directory", two.substr(0, directory + 20)},
      {"a damaged directory after the first entry", damagedDirectory},
      {"a CRC mismatch", crcMismatch},
      {"a member shorter than its size", shortMember},
      {"not a zip archive", "just some bytes, not an archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(extract(c.archive));
  }
  // The undamaged two-member archive succeeds, so each failure above comes from its damage alone.
  EXPECT_TRUE(extract(two));
}

TEST_F(UnzipperTest, NoBufferOpensNothing) {
  // A null buffer with a nonzero size must still be refused without creating the target folder.
  CBufferUnzipper unzipper(nullptr, 10);
  EXPECT_FALSE(unzipper.ExtractAllTo(kTarget));
  EXPECT_FALSE(unzipper.AttachBuffer(nullptr, 0));
  EXPECT_FALSE(image.exists("C:\\Target"));
}

TEST(BufferStreamTest, SeekClampsAndWritesNothing) {
  const std::string bytes = "0123456789";
  struct Case {
    int origin;
    uLong offset;
    uint64_t startAt;
    uint64_t expected;
  };
  // Offsets are clamped to the buffer. SEEK_SET 99 stops at 10. SEEK_END counts back from the end,
  // so 4 gives 6 and 99 stops at 0.
  const Case cases[] = {
      {ZLIB_FILEFUNC_SEEK_SET, 5, 0, 5},  {ZLIB_FILEFUNC_SEEK_SET, 99, 0, 10},
      {ZLIB_FILEFUNC_SEEK_CUR, 3, 4, 7},  {ZLIB_FILEFUNC_SEEK_CUR, 99, 4, 10},
      {ZLIB_FILEFUNC_SEEK_END, 0, 2, 10}, {ZLIB_FILEFUNC_SEEK_END, 4, 2, 6},
      {ZLIB_FILEFUNC_SEEK_END, 99, 2, 0},
  };
  for (const Case& c : cases) {
    BufferStream stream{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), c.startAt};
    EXPECT_EQ(BufferSeek(&stream, &stream, c.offset, c.origin), 0);
    EXPECT_EQ(stream.position, c.expected) << c.origin << " " << c.offset;
    EXPECT_EQ(BufferTell(&stream, &stream), static_cast<long>(c.expected));
  }

  BufferStream stream{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 7};
  char read[8] = {};
  // Starting at 7 in ten bytes, only "789" remains. The next read returns 0.
  EXPECT_EQ(BufferRead(&stream, &stream, read, sizeof read), 3u);
  EXPECT_EQ(std::string(read, 3), "789");
  EXPECT_EQ(BufferRead(&stream, &stream, read, sizeof read), 0u);
  EXPECT_EQ(BufferWrite(&stream, &stream, "xy", 2), 0u);
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_EQ(BufferClose(&stream, &stream), 0);
  // Close drops the buffer, so any later read returns nothing.
  EXPECT_EQ(stream.buffer, nullptr);
  EXPECT_EQ(BufferRead(&stream, &stream, read, sizeof read), 0u);
}

// The stored DOS time is local time: with TZ fixed, winter and summer dates land on UTC
// instants one and two hours earlier.
TEST_F(UnzipperTest, LastWriteTimeIsTheStoredLocalTime) {
  // The POSIX rule fixes CET/CEST, so the expected instants do not depend on the host's zone.
  const testing_support::ScopedTimeZone centralEurope("CET-1CEST,M3.5.0,M10.5.0/3");
  const auto dos = [](int year, int month, int day, int hour, int minute, int second) {
    // The DOS date packs year−1980, month and day into the high 16 bits, and the time packs hour,
    // minute and second/2. For 2020-01-15 10:20:30 that gives date 40<<9|1<<5|15 = 20527 and time
    // 10<<11|20<<5|15 = 21135.
    return static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
           static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
  };
  ASSERT_TRUE(extract(zipBytes({{"winter.txt", "w", dos(2020, 1, 15, 10, 20, 30)},
                                {"summer.txt", "s", dos(2020, 7, 15, 10, 20, 30)}})));
  struct stat winter {}, summer {};
  ASSERT_EQ(machine::stat("C:\\Target\\winter.txt", &winter), 0);
  ASSERT_EQ(machine::stat("C:\\Target\\summer.txt", &summer), 0);
  EXPECT_EQ(winter.st_mtim.tv_sec, 1579080030);  // 2020-01-15 09:20:30 UTC
  EXPECT_EQ(summer.st_mtim.tv_sec, 1594801230);  // 2020-07-15 08:20:30 UTC
}

}  // namespace
}  // namespace quenford
