// Captures what is written to standard error while the object lives (through a pipe, so
// only for short texts that fit in the pipe's buffer).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace macplat_test {

class CapturedStderr {
 public:
  CapturedStderr() {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ < 0 || ::dup2(pipe_[1], STDERR_FILENO) < 0) restore();
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  ~CapturedStderr() {
    restore();
    if (pipe_[0] >= 0) ::close(pipe_[0]);
  }

  [[nodiscard]] bool capturing() const { return saved_ >= 0; }

  // Stops capturing and returns the text.
  [[nodiscard]] std::string text() {
    restore();
    std::string out;
    char buffer[4096];
    ssize_t length = 0;
    while (pipe_[0] >= 0 && (length = ::read(pipe_[0], buffer, sizeof buffer)) > 0) {
      out.append(buffer, std::size_t(length));
    }
    return out;
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    if (pipe_[1] >= 0) {
      ::close(pipe_[1]);
      pipe_[1] = -1;
    }
  }

  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

}  // namespace macplat_test
