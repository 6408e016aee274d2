// Sends a standard stream of the process to /dev/null while the object lives, so that the
// terminal's speed does not count in a benchmark; writing the lines still does.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace bench_support {

class QuietStream {
 public:
  explicit QuietStream(int fd) : fd_(fd), saved_(::dup(fd)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, fd_);
      ::close(null);
    }
  }
  QuietStream(const QuietStream&) = delete;
  QuietStream& operator=(const QuietStream&) = delete;
  ~QuietStream() {
    if (saved_ >= 0) {
      ::dup2(saved_, fd_);
      ::close(saved_);
    }
  }

 private:
  int fd_;
  int saved_;
};

}  // namespace bench_support
