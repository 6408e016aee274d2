#include <cstdio>
#include <memory>

#include "Tarnwick/Source/Header/LoggingService.h"
#include "logging/win/LogTargetDefault.h"
#include "logging/win/LoggingCore.h"

// Exported as their declarations in the header say.
extern "C" {
const char* const kModuleName = "HostFileCleanUp";
HostFileLogMessageFn kLogMessageFnPtr = nullptr;
vesk::Logger* HostFileCleanUpLog = nullptr;
}

namespace {

constexpr wchar_t kWideModuleName[] = L"HostFileCleanUp";
constexpr wchar_t kWideLogName[] = L"hostFileClean.log";

// Owns the log target and the logger for the life of the library; created after the logging
// core, so destroyed before it.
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

}  // namespace

// The log lies in the calling process's temporary folder.
void InitializeLogger() {
  if (kLogMessageFnPtr != nullptr) return;
  vesk::LoggingCore* core = vesk::LoggingCore::getInstance();
  static LogSetUp setUp;
  setUp.target = std::make_unique<vesk::LogTargetDefault>(kWideModuleName);
  setUp.target->setLogLevel(vesk::TRACE);
  const bool fileChosen = setUp.target->setLogFile(kWideLogName, L"");
  if (!fileChosen || !core->registerTarget(setUp.target.get())) {
    std::fprintf(stderr, "%s: the log file %s could not be opened; its records are dropped\n",
                 kModuleName, kHostFileLogName);
  }
  setUp.logger = std::make_unique<vesk::Logger>(kWideModuleName);
  setUp.logger->setDomain(kWideModuleName);
  HostFileCleanUpLog = setUp.logger.get();
  kLogMessageFnPtr = logMessage;
  logHostFileMessage(vesk::TRACE, "Host File Clean Up initialized.");
}
