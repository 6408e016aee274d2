// The output stream of a log target: an open log file descriptor, owned, move-only.
//
// A descriptor rather than a buffered stream: the log is opened with O_NOFOLLOW and checked
// with fstat before the first byte goes out (root writes it in a folder the user controls),
// and a record leaves in one write so that lines of processes appending to the same file
// never interleave.
#pragma once

#include <string_view>

namespace vesk {

class LogStream {
 public:
  LogStream() = default;
  LogStream(LogStream&& other) noexcept;
  LogStream& operator=(LogStream&& other) noexcept;
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;
  ~LogStream();

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Takes ownership of `fd`, closing the descriptor held before.
  void reset(int fd);
  // Closes the descriptor; true also when none was open, false when close() failed.
  bool close();
  // Writes `text` and then `ending` in one system call (repeated only for a short write).
  // False when the stream is closed or the write fails (errno tells why).
  bool writeLine(std::string_view text, std::string_view ending);

 private:
  int fd_ = -1;
};

}  // namespace vesk
