/*
 * Turns base64 text into a machine path, either as an alias record resolved by the platform or as
 * bookmark data resolved after lenient decoding.
 */
#include "installdb/nuv/AliasDataResolution_mac.h"

#include <climits>
#include <memory>

#include "platform/mac/Alias.h"
#include "platform/mac/Base64.h"
#include "utils/StringUtils.h"

namespace {

// The platform converts the matched alias into a zeroed buffer of this size.
constexpr size_t kAliasPathBufferSize = 1024;

}  // namespace

std::optional<std::string> resolveAliasData(const std::string& base64Text) {
  // The decoder takes an int length, so longer texts are refused before the cast.
  if (base64Text.empty() || base64Text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  unsigned char* decoded = nullptr;
  int decodedLength = 0;
  if (!StringUtils::DecodeBase64Data(base64Text.c_str(), static_cast<int>(base64Text.size()),
                                     &decoded, decodedLength)) {
    return std::nullopt;
  }
  // The record adopts the decoded buffer so it is released on every return below.
  std::unique_ptr<unsigned char[]> record(decoded);
  if (decodedLength <= 0) return std::nullopt;
  std::optional<std::string> path = macplat::resolveAlias(std::string_view(
      reinterpret_cast<const char*>(record.get()), static_cast<size_t>(decodedLength)));
  // An empty path, or one that would not fit the 1024-byte buffer with its terminator, is treated
  // as failure.
  if (!path || path->empty() || path->size() >= kAliasPathBufferSize) return std::nullopt;
  return path;
}

std::optional<std::string> resolveBookmarkData(const std::string& base64Text) {
  std::optional<std::string> bookmark = macplat::decodeBase64IgnoringUnknownCharacters(base64Text);
  if (!bookmark) return std::nullopt;
  return macplat::resolveBookmark(*bookmark);
}
