#include "Tarnwick/Source/Header/LoggingService.h"

#include <cstdio>
#include <memory>

#include "logging/LogTargetDefault.h"
#include "logging/LoggingCore.h"

// Exported as their declarations in the header say.
extern "C" {
const char* const kModuleName = "HostFileCleanUp";
HostFileLogMessageFn kLogMessageFnPtr = nullptr;
vesk::Logger* HostFileCleanUpLog = nullptr;
}

namespace {

// Owns the log target and the logger for the life of the library. It is created after the
// logging core, so it is destroyed before it (at unload or exit) and the target's destructor
// can still take it off the core's lists.
struct LogSetUp {
  std::unique_ptr<vesk::LogTargetDefault> target;
  std::unique_ptr<vesk::Logger> logger;

  LogSetUp() = default;
  LogSetUp(const LogSetUp&) = delete;
  LogSetUp& operator=(const LogSetUp&) = delete;
  ~LogSetUp() {
    kLogMessageFnPtr = nullptr;
    HostFileCleanUpLog = nullptr;
  }
};

LogSetUp& logSetUp() {
  // The core first, so that it outlives the set-up.
  vesk::LoggingCore::getInstance();
  static LogSetUp setUp;
  return setUp;
}

}  // namespace

void InitializeLogger() {
  if (kLogMessageFnPtr != nullptr) return;
  vesk::LoggingCore* core = vesk::LoggingCore::getInstance();
  LogSetUp& setUp = logSetUp();

  setUp.target = std::make_unique<vesk::LogTargetDefault>(kModuleName);
  // TRACE is the lowest level, so the marker files of the log folder cannot lower it.
  setUp.target->setLogLevel(vesk::TRACE);
  const bool fileChosen = setUp.target->setLogFile(kHostFileLogName, "");
  if (!fileChosen || !core->registerTarget(setUp.target.get())) {
    std::fprintf(stderr, "%s: the log file %s could not be opened; its records are dropped\n",
                 kModuleName, kHostFileLogName);
  }

  setUp.logger = std::make_unique<vesk::Logger>(kModuleName);
  setUp.logger->setDomain(kModuleName);
  HostFileCleanUpLog = setUp.logger.get();
  kLogMessageFnPtr = logMessage;
  logHostFileMessage(vesk::TRACE, "Host File Clean Up initialized.");
}

void ResetLogger() {
  kLogMessageFnPtr = nullptr;
  HostFileCleanUpLog = nullptr;
  LogSetUp& setUp = logSetUp();
  setUp.logger.reset();
  setUp.target.reset();
}
