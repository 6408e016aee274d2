// Test support: the utility library's hook pointed at a recorder of the messages it gets, for
// the duration of a test.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/win/Text.h"
#include "utils/win/UtilsLog.h"

namespace utils_win_testing {

struct HookRecord {
  int level = 0;
  std::wstring category;
  std::wstring message;
};

inline std::vector<HookRecord>& hookRecords() {
  static std::vector<HookRecord> records;
  return records;
}

inline int recordHook(int level, const wchar_t*, const wchar_t* category, const wchar_t*,
                      const wchar_t*, const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  hookRecords().push_back({level, category, winplat::formatWideV(100000, format, arguments)});
  va_end(arguments);
  return 0;
}

class RecordingHook {
 public:
  RecordingHook() {
    hookRecords().clear();
    VESKUtils::SetLogger(reinterpret_cast<void*>(&recordHook), nullptr);
  }
  ~RecordingHook() { VESKUtils::SetLogger(nullptr, nullptr); }
  const std::vector<HookRecord>& records() const { return hookRecords(); }
  bool has(int level, const std::wstring& message) const {
    for (const HookRecord& record : hookRecords()) {
      if (record.level == level && record.message == message) return true;
    }
    return false;
  }
};

}  // namespace utils_win_testing
