// A machine image for the logging tests: the console user "alice" (501:20) with her home,
// the simulated effective user reset to root, local time in UTC and a fixed clock, so that
// record times, copy names and pruning dates are deterministic. Also helpers to read back
// log files and to remove semaphore sets that a test leaves behind.
#pragma once

#include <sys/ipc.h>
#include <sys/sem.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/image/Faults.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"
#include "testing/ImageBuilder.h"
#include "testing/LogRecords.h"
#include "testing/ScopedTimeZone.h"

namespace vesk_test {

inline constexpr uid_t kAliceUid = 501;
inline constexpr gid_t kAliceGid = 20;
inline constexpr char kHome[] = "/Users/alice";
inline constexpr char kLogFolder[] = "/Users/alice/Library/Logs";
// 2026-12-14 10:00:00 UTC
inline constexpr char kFixedTime[] = "2026-12-14T10:00:00";
inline constexpr std::uint64_t kFixedSeconds = 1797242400;

class LoggingImageTest : public ::testing::Test {
 protected:
  LoggingImageTest() {
    image_.addUser("alice", kAliceUid, kAliceGid).setConsoleUser("alice").setFixedClock(kFixedTime);
    macplat::resetEffectiveUser();
  }

  ~LoggingImageTest() override {
    for (const std::string& hostPath : lockedFiles_) removeSemaphoreSet(hostPath);
    machine::clearFaults();
    macplat::clearFolderFailures();
    macplat::resetEffectiveUser();
  }

  // Remembers a log file whose semaphore set must not outlive the test.
  void cleanUpLockOf(const std::string& machinePath) { lockedFiles_.push_back(image_.host(machinePath)); }

  static void removeSemaphoreSet(const std::string& hostPath) {
    const key_t key = ::ftok(hostPath.c_str(), 11);
    if (key == static_cast<key_t>(-1)) return;
    const int id = ::semget(key, 0, 0);
    if (id >= 0) ::semctl(id, 0, IPC_RMID);
  }

  std::string logPath(const std::string& name) const { return std::string(kLogFolder) + "/" + name; }

  std::string read(const std::string& machinePath) const {
    return image_.read(machinePath).value_or("<missing>");
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      result.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return result;
  }

  // The fields of a record line (the message keeps any further separators).
  static std::vector<std::string> fields(const std::string& line) {
    return testing_support::logRecordFields(line);
  }

  testing_support::ImageBuilder image_;

 private:
  testing_support::ScopedTimeZone zone_{"UTC"};
  std::vector<std::string> lockedFiles_;
};

}  // namespace vesk_test
