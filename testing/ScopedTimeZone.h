// Sets (or unsets) TZ for one test and restores it afterwards. The C library reads TZ only
// when told to (tzset), so the zone is re-read both times: local time follows the zone in
// force, and the next test sees the zone it had before.
#pragma once

#include <time.h>

#include <optional>
#include <string>
#include <utility>

#include "testing/ScopedEnvironment.h"

namespace testing_support {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(std::optional<std::string> zone) {
    environment_.emplace("TZ", std::move(zone));
    ::tzset();
  }
  ~ScopedTimeZone() {
    environment_.reset();
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnvironment> environment_;
};

}  // namespace testing_support
