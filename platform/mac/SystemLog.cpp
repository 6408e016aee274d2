#include "platform/mac/SystemLog.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include "platform/image/Clock.h"

namespace macplat {
bool systemLog(std::string_view message) {
  std::string line = machine::formatLocalNow("%Y-%m-%d %H:%M:%S");
  line += ' ';
  line += program_invocation_short_name;
  line += '[' + std::to_string(::getpid()) + "] ";
  line += message;
  line += '\n';
  // One write, so that lines of concurrent writers (threads, or the processes sharing the
  // descriptor) do not interleave.
  ssize_t written = 0;
  do {
    written = ::write(STDERR_FILENO, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  return written == ssize_t(line.size());
}

}  // namespace macplat
