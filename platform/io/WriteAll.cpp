#include "platform/io/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace fdio {

bool writeAll(int fd, std::string_view bytes, std::size_t* written) {
  std::size_t done = 0;
  bool complete = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing without an error would be asked again for ever.
      if (n == 0) errno = EIO;
      complete = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (written != nullptr) *written = done;
  return complete;
}

}  // namespace fdio
