#include "Tarnwick/Source/Header/LineReader.h"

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
