/*
 * Writes a whole buffer to a descriptor, looping over short writes and interrupted calls.
 */
#include "platform/win/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace winplat {

bool writeAll(int fd, std::string_view bytes, size_t* written) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // An interrupted write is retried; any other error ends the loop.
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (written != nullptr) *written = done;
  return done == bytes.size();
}

}  // namespace winplat
