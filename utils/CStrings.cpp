// C strings, error texts and printf-style formatting.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "logging/LogLevel.h"
#include "utils/StringUtils.h"
#include "utils/UtilsLog.h"

using VESKUtils::asLogger;

namespace {

constexpr const char* kCategory = "StringUtils";
constexpr size_t kFormatCapacity = 4096;  // 4095 characters and the terminator

}  // namespace

// The unnamed length of source is ignored, and the source length comes from strlen.
bool StringUtils::StringCopy(char* destination, int destinationSize, const char* source, int,
                             void* logger) {
  if (destination == nullptr || source == nullptr) {
    logGenericMessage(asLogger(logger), vesk::WARN, kCategory, "", "srcPtr or dstPtr is NULL");
    return false;
  }
  if (destinationSize <= 0) {
    logGenericMessage(asLogger(logger), vesk::WARN, kCategory, "",
                      "destination or source length is zero");
    return false;
  }
  // One byte is kept for the terminator.
  const size_t room = static_cast<size_t>(destinationSize) - 1;
  const size_t sourceLength = std::strlen(source);
  const size_t copied = sourceLength < room ? sourceLength : room;
  std::memcpy(destination, source, copied);
  // The destination is terminated even when the copy is cut short. For example, size 4 and "hello"
  // leave "hel" and return false.
  destination[copied] = '\0';
  if (copied < sourceLength) {
    logGenericMessage(asLogger(logger), vesk::WARN, kCategory, "",
                      "Failed to Copy SrcStr to DestStr, error: destination buffer is small");
    return false;
  }
  return true;
}

std::string StringUtils::GetLastErrorString(int error) {
  // An argument of -1 means the current errno is used.
  const int number = error == -1 ? errno : error;
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in the buffer.
  const char* text = ::strerror_r(number, buffer, sizeof buffer);
  return "Error " + std::to_string(number) + " " + text;
}

std::string StringUtils::StdStringFromStringWithFormat(const char* format, ...) {
  if (format == nullptr) return {};
  char buffer[kFormatCapacity];
  va_list arguments;
  va_start(arguments, format);
  // Output longer than 4095 characters is cut off by vsnprintf. Only a negative result counts as
  // failure, so a long result comes back truncated.
  const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  // The buffer is always terminated by vsnprintf, so it can be read as a C string here.
  return written < 0 ? std::string() : std::string(buffer);
}
