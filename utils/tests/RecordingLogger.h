// Test support: a logger that keeps every record handed to it, and a scope that resets the
// utility library's process-wide log hooks.
#pragma once

#include <string>
#include <vector>

#include "logging/AbstractLogger.h"
#include "utils/UtilsLog.h"

namespace utils_testing {

struct Record {
  int level = 0;
  std::string error;
  std::string category;
  std::string message;
};

class RecordingLogger : public vesk::AbstractLogger {
 public:
  RecordingLogger() = default;
  ~RecordingLogger() = default;

  std::vector<Record> records;

  // The messages of the records, in order.
  std::vector<std::string> messages() const;
  bool has(const std::string& message) const;

  void trace(const char* format, ...) override;
  void debug(const char* format, ...) override;
  void info(const char* format, ...) override;
  void warn(const char* error, const char* format, ...) override;
  void error(const char* error, const char* format, ...) override;
  void fatal(const char* error, const char* format, ...) override;
  void log(vesk::Log_Level level, const char* error, const char* category, const char* format,
           ...) override;
  void logit(vesk::Log_Level level, const char* error, const char* category, const char* format,
             va_list arguments) override;
  void logTrace(const char* component, const char* format, ...) override;
  void logDebug(const char* component, const char* format, ...) override;
  void logInfo(const char* component, const char* format, ...) override;
  void logWarn(const char* component, const char* error, const char* format, ...) override;
  void logError(const char* component, const char* error, const char* format, ...) override;
  void logFatal(const char* component, const char* error, const char* format, ...) override;
};

// Clears the hook and the fallback logger on entry and on exit: they are process-wide.
class ScopedLogHooks {
 public:
  ScopedLogHooks() { VESKUtils::SetLogger(nullptr, nullptr); }
  ~ScopedLogHooks() { VESKUtils::SetLogger(nullptr, nullptr); }
  ScopedLogHooks(const ScopedLogHooks&) = delete;
  ScopedLogHooks& operator=(const ScopedLogHooks&) = delete;
};

}  // namespace utils_testing
