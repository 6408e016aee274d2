// A log target that keeps what reaches it instead of writing a file, for tests of the logger
// and the core.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "logging/LogTargetBase.h"

namespace vesk_test {

// One record as writeLog received it, each text copied into std::string so it outlives the
// caller's buffers.
struct Record {
  vesk::Log_Level level;
  std::string sessionId;
  std::string domain;
  std::string subDomain;
  std::string component;
  std::string error;
  std::string category;
  std::string message;
};

class RecordingTarget : public vesk::LogTargetBase {
 public:
  explicit RecordingTarget(const char* identifier) : LogTargetBase(identifier) {}

  bool SetStreamHandle(vesk::LogStream&) override { return true; }
  // Counts every call, refused ones included; acceptRegistration alone decides the result.
  bool onRegisterTarget() override {
    ++registrations;
    registered_ = true;
    return acceptRegistration;
  }
  bool onUnregisterTarget() override {
    ++unregistrations;
    registered_ = false;
    return true;
  }
  bool writeLog(vesk::Log_Level level, const char* sessionId, const char* domain,
                const char* subDomain, const char* component, const char* error,
                const char* category, const char* format, va_list* arguments,
                std::uint64_t) override {
    // Without an argument list the format is stored as the finished message; with one, vsnprintf
    // formats it into 4096 bytes, cutting longer messages to 4095 characters.
    std::string message = format;
    if (arguments != nullptr) {
      char buffer[4096];
      std::vsnprintf(buffer, sizeof buffer, format, *arguments);
      message = buffer;
    }
    records.push_back({level, sessionId, domain, subDomain, component, error, category, message});
    return true;
  }

  // Set to false before registering to make onRegisterTarget refuse.
  bool acceptRegistration = true;
  int registrations = 0;
  int unregistrations = 0;
  std::vector<Record> records;
};

}  // namespace vesk_test
