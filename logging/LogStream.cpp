/*
 * Owns one descriptor: a move hands it over and leaves the source at -1, reset() and the
 * destructor close the one held before, and writeLine() gathers the text and its ending into one
 * writev, continuing after a short write from the first unwritten byte.
 */
#include "logging/LogStream.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vesk {

LogStream::LogStream(LogStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LogStream& LogStream::operator=(LogStream&& other) noexcept {
  if (this != &other) reset(std::exchange(other.fd_, -1));
  return *this;
}

LogStream::~LogStream() { close(); }

void LogStream::reset(int fd) {
  close();
  fd_ = fd;
}

bool LogStream::close() {
  if (fd_ < 0) return true;
  // Linux releases the descriptor even when close() reports an error; never retry it.
  int result = ::close(std::exchange(fd_, -1));
  return result == 0;
}

bool LogStream::writeLine(std::string_view text, std::string_view ending) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()},
                    {const_cast<char*>(ending.data()), ending.size()}};
  int first = 0;
  while (first < 2) {
    ssize_t written = ::writev(fd_, parts + first, 2 - first);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of zero bytes would repeat forever, so it counts as an error.
    if (written == 0) {
      errno = EIO;
      return false;
    }
    size_t remaining = static_cast<size_t>(written);
    // Example: text 10 bytes, ending 1, written 7: part 0 keeps 3 bytes from offset 7; written 11
    // ends the loop.
    while (first < 2 && remaining >= parts[first].iov_len) {
      remaining -= parts[first].iov_len;
      ++first;
    }
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + remaining;
      parts[first].iov_len -= remaining;
    }
  }
  return true;
}

}  // namespace vesk
