// Number and pointer formatting and parsing.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "utils/StringUtils.h"

namespace {

// atoll with its overflow made well defined: strtoll saturates at the 64-bit range.
std::int64_t leadingDecimal(const std::string& text) {
  return static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

int clampToInt(std::int64_t value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool hasHexPrefix(const std::string& text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

template <size_t Capacity, typename Value>
std::string formatInto(const char* format, Value value) {
  char buffer[Capacity];
  const int written = std::snprintf(buffer, sizeof buffer, format, value);
  return written < 0 ? std::string() : std::string(buffer);
}

}  // namespace

int StringUtils::UTF8ToInt(const std::string& text, void*) { return clampToInt(leadingDecimal(text)); }

int StringUtils::NativeStringToInt(const std::string& text, void*) {
  return clampToInt(leadingDecimal(text));
}

std::int64_t StringUtils::UTF8ToLong(const std::string& text, void*) { return leadingDecimal(text); }

long long StringUtils::NativeStringToLong(const std::string& text, void*) {
  if (text.empty()) return 0;
  if (hasHexPrefix(text)) return std::strtoll(text.c_str() + 2, nullptr, 16);
  // Stream extraction gives 0 when no number starts the text and the nearest limit when the
  // number does not fit.
  std::istringstream stream(text);
  long long value = 0;
  stream >> value;
  return value;
}

bool StringUtils::IntToNativeString(int value, std::string& out, void*) {
  out = formatInto<32>("%d", value);
  return true;
}

std::string StringUtils::IntToNativeString(int value) { return formatInto<256>("%d", value); }

std::string StringUtils::IntToUTF8(int value) { return formatInto<256>("%d", value); }

bool StringUtils::LongToNativeString(long long value, std::string& out) {
  out = formatInto<32>("%lld", value);
  return true;
}

std::string StringUtils::LongToUTF8(long value) { return formatInto<256>("%ld", value); }

bool StringUtils::DoubleToNativeString(double value, std::string& out) {
  // "%f" of the largest double: a sign, 309 digits, the point and six decimals.
  out = formatInto<320>("%f", value);
  return true;
}

bool StringUtils::PtrToNativeStr(const void* pointer, std::string& out, void*) {
  out = formatInto<32>("%p", pointer);
  return true;
}

void* StringUtils::NativeStrToPtr(const std::string& text, void*) {
  const std::uintptr_t value =
      hasHexPrefix(text) ? static_cast<std::uintptr_t>(std::strtoull(text.c_str() + 2, nullptr, 16))
                         : static_cast<std::uintptr_t>(leadingDecimal(text));
  return reinterpret_cast<void*>(value);
}
