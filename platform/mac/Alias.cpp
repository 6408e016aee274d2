#include "platform/mac/Alias.h"

#include "platform/image/MachineFs.h"

namespace macplat {
namespace {

constexpr std::string_view kAliasPrefix = "STANDIN-ALIAS:";
constexpr std::string_view kBookmarkPrefix = "STANDIN-BOOKMARK:";

// The existing item whose absolute machine path follows `prefix`. A record of another kind,
// a relative path or a path with a NUL in it is damaged.
[[nodiscard]] std::optional<std::string> resolveRecord(std::string_view record, std::string_view prefix) {
  if (record.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view path = record.substr(prefix.size());
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  if (!machine::exists(path)) return std::nullopt;
  return std::string(path);
}

}  // namespace

std::optional<std::string> resolveAlias(std::string_view recordBytes) {
  return resolveRecord(recordBytes, kAliasPrefix);
}

std::optional<std::string> resolveBookmark(std::string_view bookmarkBytes) {
  return resolveRecord(bookmarkBytes, kBookmarkPrefix);
}

std::string makeAliasRecord(std::string_view machinePath) {
  return std::string(kAliasPrefix) + std::string(machinePath);
}

std::string makeBookmarkRecord(std::string_view machinePath) {
  return std::string(kBookmarkPrefix) + std::string(machinePath);
}

}  // namespace macplat
