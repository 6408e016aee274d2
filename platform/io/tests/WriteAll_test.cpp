#include "platform/io/WriteAll.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

namespace {

class Pipe {
 public:
  Pipe() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
  }
  ~Pipe() {
    for (int end : ends_) {
      if (end >= 0) ::close(end);
    }
  }
  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  // The smallest capacity the system allows, so that a write of a few pages is taken in parts.
  size_t shrink() const { return static_cast<size_t>(::fcntl(ends_[1], F_SETPIPE_SZ, 4096)); }

 private:
  int ends_[2];
};

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>('a' + at % 23);
  return bytes;
}

// A reader that takes a little at a time and interrupts the writer between its reads: the
// writer sees short writes and writes ended by a signal, and every byte still arrives once, in
// order.
TEST(WriteAll, ABufferLargerThanThePipeArrivesWholeThroughShortAndInterruptedWrites) {
  struct sigaction interrupting {};
  interrupting.sa_handler = [](int) {};  // no SA_RESTART: a blocked write ends with EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous), 0);
  Pipe pipe;
  ASSERT_GE(pipe.writeEnd(), 0);
  ASSERT_GT(pipe.shrink(), 0U);
  const std::string sent = pattern(256 * 1024);
  std::atomic<bool> done = false;
  bool complete = false;
  size_t written = 0;
  std::thread writer([&] {
    complete = fdio::writeAll(pipe.writeEnd(), sent, &written);
    done = true;
  });
  std::string received;
  char chunk[1000];
  while (received.size() < sent.size()) {
    if (!done) ::pthread_kill(writer.native_handle(), SIGUSR1);
    const ssize_t got = ::read(pipe.readEnd(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received.append(chunk, static_cast<size_t>(got));
  }
  writer.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(complete);
  EXPECT_EQ(written, sent.size());
  EXPECT_TRUE(received == sent) << received.size() << " bytes received";
}

TEST(WriteAll, AFailureSaysWhyAndHowMuchWasWritten) {
  size_t written = 99;
  errno = 0;
  EXPECT_FALSE(fdio::writeAll(-1, "text", &written));
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(written, 0U);

  // A full pipe that is not waited on: what fits is written, then the write fails.
  Pipe pipe;
  ASSERT_GE(pipe.writeEnd(), 0);
  const size_t capacity = pipe.shrink();
  ASSERT_GT(capacity, 0U);
  ASSERT_EQ(::fcntl(pipe.writeEnd(), F_SETFL, O_NONBLOCK), 0);
  errno = 0;
  EXPECT_FALSE(fdio::writeAll(pipe.writeEnd(), pattern(capacity * 3), &written));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(written, capacity);

  EXPECT_TRUE(fdio::writeAll(-1, "", &written));
  EXPECT_EQ(written, 0U);
}

}  // namespace
