/*
 * Computes MD5 digests: MD5Init sets the state, MD5Update buffers input and feeds each full
 * 64-byte block to MD5Transform, and MD5Final pads, appends the bit length and encodes the state
 * little-endian before resetting the context. The context's buffer and bit count carry partial
 * blocks from one update to the next, so calls must run Init, then any number of Updates, then
 * Final. md5Hex runs that sequence once.
 */
#include "macapp/support/md5.h"

#include <cstring>

namespace krvt {
namespace {

// A single 0x80 byte followed by zeros; MD5Final takes a prefix of it as padding.
constexpr unsigned char kPadding[64] = {0x80};

// Every shift comes from kShifts (4 to 23), so 32 - n stays between 9 and 28 and both shifts are
// defined.
constexpr std::uint32_t rotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// Per round: the shift amounts of its four steps, and how the message word index advances.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Reads `length` bytes as little-endian words: bytes 01 02 03 04 give 0x04030201.
void decode(std::uint32_t* output, const unsigned char* input, std::size_t length) {
  for (std::size_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[i] = static_cast<std::uint32_t>(input[j]) | (static_cast<std::uint32_t>(input[j + 1]) << 8) |
                (static_cast<std::uint32_t>(input[j + 2]) << 16) | (static_cast<std::uint32_t>(input[j + 3]) << 24);
  }
}

// The sine table T[i] = floor(2^32 * |sin(i + 1)|) of RFC 1321, section 3.4.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void MD5Init(MD5Context* context) {
  context->bitCount = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  std::memset(context->buffer, 0, sizeof context->buffer);
}

void MD5Update(MD5Context* context, const unsigned char* input, std::size_t length) {
  // The number of bytes already in the buffer, taken from the count before this input is added:
  // after 100 bytes the index is 36.
  std::size_t index = static_cast<std::size_t>((context->bitCount >> 3) & 0x3F);
  context->bitCount += static_cast<std::uint64_t>(length) << 3;
  const std::size_t partLength = 64 - index;
  std::size_t i = 0;
  // With index 60 and 10 new bytes, 4 bytes fill the buffer, which is transformed; no whole block
  // remains, and the other 6 bytes go to buffer[0].
  if (length >= partLength) {
    std::memcpy(&context->buffer[index], input, partLength);
    MD5Transform(context->state, context->buffer);
    for (i = partLength; i + 63 < length; i += 64) MD5Transform(context->state, &input[i]);
    index = 0;
  }
  if (length > i) std::memcpy(&context->buffer[index], &input[i], length - i);
}

MD5Digest MD5Final(MD5Context* context) {
  unsigned char bits[8];
  const std::uint32_t count[2] = {static_cast<std::uint32_t>(context->bitCount),
                                  static_cast<std::uint32_t>(context->bitCount >> 32)};
  // The length is captured before padding, because the padding's own MD5Update calls raise
  // bitCount.
  MD5Encode(bits, count, 8);
  // Pad to 56 bytes modulo 64, then the length.
  const std::size_t index = static_cast<std::size_t>((context->bitCount >> 3) & 0x3F);
  // Padding brings the length to 56 modulo 64, and the 8 length bytes complete the block. At index
  // 55 one byte is added. At index 56 a full 64 bytes are added, because 56 - 56 would leave no
  // room for the 0x80.
  const std::size_t padLength = index < 56 ? 56 - index : 120 - index;
  MD5Update(context, kPadding, padLength);
  MD5Update(context, bits, 8);
  MD5Digest digest{};
  MD5Encode(digest.data(), context->state, 16);
  // Reset so that a reused context starts a new digest.
  MD5Init(context);
  return digest;
}

void MD5Transform(std::uint32_t state[4], const unsigned char block[64]) {
  std::uint32_t x[16];
  decode(x, block, 64);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    std::uint32_t f = 0;
    int word = 0;
    switch (round) {
      case 0:
        f = F(b, c, d);
        word = step;
        break;
      case 1:
        f = G(b, c, d);
        // The word indices at steps 16, 32 and 48 are (5*16+1)%16 = 1, (3*32+5)%16 = 5 and
        // (7*48)%16 = 0.
        word = (5 * step + 1) % 16;
        break;
      case 2:
        f = H(b, c, d);
        word = (3 * step + 5) % 16;
        break;
      default:
        f = I(b, c, d);
        word = (7 * step) % 16;
        break;
    }
    const std::uint32_t rotated = b + rotateLeft(a + f + x[word] + kSine[step], kShifts[round][step % 4]);
    // The registers rotate each step: the new value goes to b, and a, c and d take the old d, b
    // and c.
    a = d;
    d = c;
    c = b;
    b = rotated;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  std::memset(x, 0, sizeof x);
}

void MD5Encode(unsigned char* output, const std::uint32_t* input, std::size_t length) {
  for (std::size_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[j] = static_cast<unsigned char>(input[i] & 0xff);
    output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
    output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
    output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
  }
}

std::string md5Hex(std::string_view bytes) {
  MD5Context context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const MD5Digest digest = MD5Final(&context);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  // Each byte gives two digits, high nibble first: 0xa5 becomes "a5".
  for (unsigned char byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0f];
  }
  return text;
}

}  // namespace krvt
