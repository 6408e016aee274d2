// Sends standard error to /dev/null while the object lives, for benchmarks of code that logs:
// the terminal's speed does not count, writing the lines still does.
// Not thread-safe: standard error belongs to the whole process.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace testing_support {

class QuietStandardError {
 public:
  QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;
  ~QuietStandardError() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }

 private:
  int saved_;
};

}  // namespace testing_support
