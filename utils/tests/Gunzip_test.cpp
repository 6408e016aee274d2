/*
 * Checks StringUtils::GunzipString against gzip data made by zlib's own deflate with a chosen
 * wrapper. Each test either compares the output with the original text or, for damaged or foreign
 * input, expects false with an emptied output. Outputs start non-empty, so a result that is
 * appended rather than assigned would show up.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "utils/StringUtils.h"

namespace {

// zlib window bits: 15 plus 16 asks for a gzip header and trailer, plain 15 asks for a zlib
// wrapper, and a negative value asks for raw deflate with no wrapper.
constexpr int kGzipWrapper = 31;
constexpr int kZlibWrapper = 15;
constexpr int kNoWrapper = -15;

// Deflated data made with zlib itself, gzip-wrapped unless said otherwise.
std::string gzip(const std::string& data, int windowBits = kGzipWrapper) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Room for the worst case plus slack, so the single Z_FINISH call below can finish the stream in
  // one pass.
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string pattern(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + "\n";
  text.resize(size);
  return text;
}

TEST(Gunzip, InflatesWhatZlibDeflated) {
  // Three million zero bytes compress to far less than their size, so the inflater must grow its
  // output well beyond the input.
  const std::string inputs[] = {"a", "hello hosts", pattern(100000), std::string(3000000, '\0')};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.size());
    std::string out = "stale";
    EXPECT_TRUE(StringUtils::GunzipString(gzip(input), out));
    EXPECT_EQ(out, input);
  }
}

TEST(Gunzip, EveryMemberOfAMultiMemberFile) {
  std::string out;
  // Two complete gzip members back to back must inflate to both texts joined in order.
  EXPECT_TRUE(StringUtils::GunzipString(gzip("first,") + gzip("second"), out));
  EXPECT_EQ(out, "first,second");
}

TEST(Gunzip, BytesAfterTheEndOfTheStreamAreIgnored) {
  const std::string content = pattern(20000);
  // Bytes after a complete member that do not form another full member are ignored rather than
  // failing.
  const std::string trailers[] = {std::string(512, '\0'), "trailing garbage", "\x1f",
                                  std::string(1, '\0')};
  for (const std::string& trailer : trailers) {
    SCOPED_TRACE(trailer.size());
    std::string out = "stale";
    EXPECT_TRUE(StringUtils::GunzipString(gzip(content) + trailer, out));
    EXPECT_EQ(out, content);
  }
}

TEST(Gunzip, EmptyInputIsAnEmptyResult) {
  std::string out = "stale";
  EXPECT_TRUE(StringUtils::GunzipString("", out));
  EXPECT_EQ(out, "");
}

TEST(Gunzip, DamagedDataFailsWithAnEmptyResult) {
  const std::string whole = gzip(pattern(50000));
  std::string corrupt = whole;
  corrupt[whole.size() / 2] = static_cast<char>(corrupt[whole.size() / 2] ^ 0x55);
  std::string badCrc = whole;
  // The gzip trailer ends with four bytes of CRC-32 and four of length, so size - 6 lands inside
  // the CRC, and flipping one bit there must be caught.
  badCrc[whole.size() - 6] = static_cast<char>(badCrc[whole.size() - 6] ^ 0x01);
  // Cutting four bytes drops the length field and leaves the trailer incomplete.
  const std::string cases[] = {
      whole.substr(0, whole.size() / 2),   // truncated inside the data
      whole.substr(0, whole.size() - 4),   // truncated inside the trailer
      whole.substr(0, 5),                  // truncated inside the header
      corrupt,
      badCrc,
      "not gzip at all",
      // deflated data with another wrapper or none is not gzip data
      gzip(pattern(50000), kZlibWrapper),
      gzip(pattern(50000), kNoWrapper),
      // a second member that is cut short
      whole + whole.substr(0, whole.size() / 2),
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(input.size());
    std::string out = "stale";
    EXPECT_FALSE(StringUtils::GunzipString(input, out));
    EXPECT_EQ(out, "");
  }
}

}  // namespace
