// MD5 message digest (RFC 1321), the digest under which the oldest installer generation
// stores a collection: its identifier is the MD5 of the collection's payload codes.
//
// Thread safety: a context belongs to one caller; the functions keep no other state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace krvt {

struct MD5Context {
  std::uint32_t state[4];
  std::uint64_t bitCount;    // length of the input so far, in bits (modulo 2^64)
  unsigned char buffer[64];  // input not yet transformed
};

using MD5Digest = std::array<unsigned char, 16>;

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const unsigned char* input, std::size_t length);
// Pads, appends the length and gives the digest; the context is reset afterwards.
[[nodiscard]] MD5Digest MD5Final(MD5Context* context);
// One 64-byte block into the state.
void MD5Transform(std::uint32_t state[4], const unsigned char block[64]);
// `length` bytes of `input` words, little-endian (length a multiple of 4).
void MD5Encode(unsigned char* output, const std::uint32_t* input, std::size_t length);

// The digest of `bytes` as 32 lower-case hexadecimal digits, each byte high nibble first.
[[nodiscard]] std::string md5Hex(std::string_view bytes);

}  // namespace krvt
