/*
 * Checks the MD5 code against known digests. Whole strings go through md5Hex. Byte runs whose
 * lengths sit around the padding point and the block size go through MD5Init, MD5Update and
 * MD5Final in chunks of several sizes. A last test checks the state MD5Final leaves its context
 * in.
 */
#include "macapp/support/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krvt {
namespace {

// Renders a digest as lowercase hex, two characters per byte with the high nibble first; for
// example, a byte of 0x9f becomes "9f".
std::string hex(const MD5Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

TEST(Md5Test, TestSuiteOfTheStandard) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Quoting the input in the failure message keeps the empty case visible.
  for (const auto& [input, digest] : cases) EXPECT_EQ(md5Hex(input), digest) << '"' << input << '"';
}

// Lengths around the padding boundary (56 bytes modulo 64) and the block size, fed in chunks
// of uneven sizes, so that buffered and transformed parts meet at every offset.
TEST(Md5Test, PaddingAndLengthAtBlockBoundariesInUnevenChunks) {
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {55, "52c0e574e1198de5fe3f8f11440dcb1b"}, {56, "46c9907fc908ee68b1e7b8e71286a518"},
      {63, "a62f6d59e837867693f042f5b8f5a236"}, {64, "7160b8fb5e9e4023d549c3971fbaeead"},
      {65, "70bd662e7aefbda85a0f7244167b7897"}, {1000, "10046f077f2082ac19676b8079f1cb1a"},
  };
  for (const auto& [length, digest] : cases) {
    std::vector<unsigned char> bytes(length);
    // Bytes follow (i*7+3) mod 256, so every length starts with the same content: byte 0 is 3,
    // byte 1 is 10, and byte 37 wraps to 3.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + 3) % 256);
    // The last chunk size is the whole length, so each case is also hashed in a single call.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{17}, std::size_t{63}, length}) {
      MD5Context context;
      MD5Init(&context);
      for (std::size_t offset = 0; offset < length; offset += chunk) {
        // min keeps the final chunk inside the buffer; for example, 56 bytes in chunks of 17 are
        // fed as 17, 17, 17 and 5.
        MD5Update(&context, bytes.data() + offset, std::min(chunk, length - offset));
      }
      EXPECT_EQ(hex(MD5Final(&context)), digest) << length << " bytes in chunks of " << chunk;
    }
  }
}

TEST(Md5Test, ContextIsResetAfterFinal) {
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const unsigned char*>("abc"), 3);
  // The first digest only ends the message; what matters is the context it leaves.
  static_cast<void>(MD5Final(&context));
  // A second Final with no new input must give the empty-message digest, so Final has to leave the
  // context as freshly initialised.
  EXPECT_EQ(hex(MD5Final(&context)), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace krvt
