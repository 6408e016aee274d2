/*
 * Reads the macOS version from machine.conf as two or three dot-separated numbers. readPart
 * consumes one number and the dot after it, so the caller loops until the text is empty.
 */
#include "platform/mac/SystemInfo.h"

#include <charconv>
#include <string_view>

#include "platform/image/MachineConfig.h"

namespace macplat {
namespace {

// Reads one number of the version up to `end` or a dot; false unless it is plain digits.
[[nodiscard]] bool readPart(std::string_view& text, int* part) {
  const std::size_t dot = text.find('.');
  const std::string_view digits = text.substr(0, dot);
  // Only ASCII digits are allowed, so "-1" or " 1" fails even though from_chars would read a minus
  // sign.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *part);
  // A number too large for int makes from_chars report an error, and the read fails.
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // A trailing dot fails: in "10.15." the text after the last dot is empty.
  return dot == std::string_view::npos || !text.empty();
}

}  // namespace

bool systemVersion(int* major, int* minor, int* bugfix) {
  if (major == nullptr || minor == nullptr || bugfix == nullptr) return false;
  *major = *minor = *bugfix = 0;
  const machine::MachineConfig& config = machine::machineConfig();
  if (config.os != "macos") return false;

  std::string_view text = config.osVersion;
  int parts[3] = {0, 0, 0};
  int count = 0;
  while (!text.empty()) {
    if (count == 3 || !readPart(text, &parts[count])) return false;
    ++count;
  }
  // A lone major number fails. "11.2" leaves bugfix at 0.
  if (count < 2) return false;
  *major = parts[0];
  *minor = parts[1];
  *bugfix = parts[2];
  return true;
}

}  // namespace macplat
