/*
 * Splits text into lines without their endings, where a lone CR, an LF or a CR LF each ends one
 * line: zbv_fgetline reads a line from a stream, and nextLine slices the next line out of bytes in
 * memory and moves a caller-kept offset past it.
 */
#include "Tarnwick/Source/Header/LineReader.h"

#include <cstring>

// Returns -1 only when end of file comes before any byte, so an empty line gives 0.
long zbv_fgetline(FILE* file, std::string& line) {
  line.clear();
  bool readAnything = false;
  for (;;) {
    const int byte = getc_unlocked(file);
    if (byte == EOF) break;
    readAnything = true;
    if (byte == '\n') break;
    if (byte == '\r') {
      const int next = getc_unlocked(file);
      if (next != '\n' && next != EOF) ungetc(next, file);
      break;
    }
    line.push_back(static_cast<char>(byte));
  }
  if (!readAnything) return -1;
  return static_cast<long>(line.size());
}

bool nextLine(std::string_view bytes, std::size_t* at, std::string_view* line) {
  if (*at >= bytes.size()) return false;
  const char* start = bytes.data() + *at;
  const std::size_t rest = bytes.size() - *at;
  const auto* newline = static_cast<const char*>(std::memchr(start, '\n', rest));
  const std::size_t untilNewline = newline != nullptr ? static_cast<std::size_t>(newline - start) : rest;
  // Only a CR before the first LF cuts the line: "a\rb\n" gives "a", then "b".
  const auto* carriage = static_cast<const char*>(std::memchr(start, '\r', untilNewline));
  const std::size_t length = carriage != nullptr ? static_cast<std::size_t>(carriage - start) : untilNewline;
  *line = std::string_view(start, length);
  std::size_t next = *at + length;
  if (next < bytes.size()) {
    // A lone CR, an LF, or CR LF ends the line.
    next += bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n' ? 2 : 1;
  }
  *at = next;
  return true;
}
