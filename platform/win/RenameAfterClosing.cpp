/*
 * Runs on each close of a file opened for writing, so most calls end at the first check. A set
 * variable is split on bars and its first field is compared, as a machine path and without regard
 * to case, with the closed file. Under a static mutex the image root and the value are remembered,
 * so the pairs are applied once per such combination. The pairs are then renamed in order, and the
 * first bad path or failed rename is reported and ends the run.
 */
#include "platform/win/RenameAfterClosing.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"

namespace winplat {
namespace {

constexpr char kVariable[] = "MACHINE_RENAME_AFTER_CLOSING";

// Splits on every bar and keeps empty fields: "f|a|b" gives {"f","a","b"}, "f||b" gives
// {"f","","b"} and text without a bar gives one field.
[[nodiscard]] std::vector<std::string> fieldsOf(const std::string& value) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t bar = value.find('|'); bar != std::string::npos; bar = value.find('|', start)) {
    fields.push_back(value.substr(start, bar - start));
    start = bar + 1;
  }
  fields.push_back(value.substr(start));
  return fields;
}

void report(const std::string& what) { std::fprintf(stderr, "%s: %s\n", kVariable, what.c_str()); }

}  // namespace

void renameAfterClosing(std::string_view machinePath) {
  const char* set = std::getenv(kVariable);
  if (set == nullptr || *set == '\0') return;
  const std::string value(set);
  const std::vector<std::string> fields = fieldsOf(value);
  // Three, five or more fields: the file plus whole from/to pairs. Four fields would leave a
  // <from> without a <to>.
  if (fields.size() < 3 || fields.size() % 2 == 0) {
    report("\"" + value + "\" is not <file>|<from>|<to>[|<from>|<to>...]");
    return;
  }
  std::string file;
  // A first field that is no path of the image is not reported; it is treated like a different
  // file.
  if (toMachinePath(utf8ToWide(fields[0]), &file) != ERROR_SUCCESS ||
      !equalNoCase(utf8ToWide(file), utf8ToWide(std::string(machinePath)))) {
    return;
  }
  // Once per value and image: the other user acts at the first close only, also when a process
  // works on several images one after the other.
  static std::mutex mutex;
  static std::string madeFor;
  // With no image root the key is just a newline followed by the value.
  const std::string key = machine::imageRoot().value_or("") + '\n' + value;
  std::lock_guard lock(mutex);
  if (madeFor == key) return;
  // Recorded before any rename runs, so a failed rename is not retried at the next close.
  madeFor = key;
  // Visits fields 1 and 2, then 3 and 4, and so on: five fields give two renames.
  for (size_t at = 1; at + 1 < fields.size(); at += 2) {
    std::string from, to;
    if (toMachinePath(utf8ToWide(fields[at]), &from) != ERROR_SUCCESS ||
        toMachinePath(utf8ToWide(fields[at + 1]), &to) != ERROR_SUCCESS) {
      report("\"" + fields[at] + "\" or \"" + fields[at + 1] + "\" is no path of the image");
      return;
    }
    if (machine::rename(from, to) != 0) {
      report(machine::lastError());
      return;
    }
  }
}

}  // namespace winplat
