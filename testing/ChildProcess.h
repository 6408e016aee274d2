// Runs a test body in a child process: for limits and alarms that must not stay on the test
// process, for calls that could block for ever, and for a second process that takes turns
// with the test.
//
// A body runs in a copy of the test program. It never returns or unwinds into that copy,
// which would go on running the remaining tests beside the parent: whatever it returns or
// throws ends the child there. Waits and pipe transfers go on through a signal that
// interrupts them.
#pragma once

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

// The exit status of a child whose body threw. Its standard error then names what was thrown.
inline constexpr int kChildBodyThrew = 70;

namespace child_process {

// Calls `call` (a system call returning -1 with errno on failure) again for as long as a
// signal interrupts it, and returns its last result.
template <typename Call>
auto retryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// In the forked child: runs `body` and ends the process with the status it returns, or with
// kChildBodyThrew when it throws.
template <typename Body>
[[noreturn]] void endChildWith(Body&& body) noexcept {
  std::string thrown;
  try {
    ::_exit(body());
  } catch (const std::exception& error) {
    thrown = error.what();
  } catch (...) {
    thrown = "an exception that is no std::exception";
  }
  const std::string line = "child process: the body threw: " + thrown + "\n";
  // The status tells the parent already; the line is for the reader of the test's output, so
  // a failed write changes nothing.
  const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  (void)written;
  ::_exit(kChildBodyThrew);
}

// Waits for `child` to end and returns its exit status, 128 plus the signal when a signal
// ended it (as a shell shows it), or -1 when it cannot be waited for.
inline int waitForExit(pid_t child) {
  int status = 0;
  if (retryInterrupted([&] { return ::waitpid(child, &status, 0); }) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace child_process

// Runs `body` (returning an exit status) in a child and returns that status (kChildBodyThrew
// when it throws); a child killed by a signal gives 128 plus the signal, as a shell would show
// it. With `seconds`, the child is killed by SIGALRM when it takes longer. -1 when no child
// could be started or waited for (waitpid() with -1 would take any child's status).
template <typename Body>
int inChild(Body body, unsigned seconds = 0) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (seconds != 0) ::alarm(seconds);
    child_process::endChildWith(body);
  }
  return child_process::waitForExit(child);
}

// Runs `body` (returning an exit status) on a thread of its own whose stack holds only
// `stackBytes`, and returns that status: a walk that recurses once per level overflows it
// within a few thousand levels, where one that keeps its own stack does not. Run it in a child
// (inChild), since an overflow ends the process. Returns 3 when no such thread can be made.
template <typename Body>
int onSmallStack(Body body, size_t stackBytes = 256 * 1024) {
  struct Call {
    Body* body;
    int status;
  } call{&body, 3};
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return 3;
  pthread_t thread;
  const bool started = ::pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                       ::pthread_create(&thread, &attributes, [](void* argument) -> void* {
                         Call* running = static_cast<Call*>(argument);
                         running->status = (*running->body)();
                         return nullptr;
                       }, &call) == 0;
  ::pthread_attr_destroy(&attributes);
  if (!started || ::pthread_join(thread, nullptr) != 0) return 3;
  return call.status;
}

// A child process that runs `body(child)` (returning an exit status, kChildBodyThrew when it
// throws) and takes turns with the parent by one byte at a time over two pipes. Each side keeps
// only its own ends, so when the parent gives up early the child's wait ends. Neither copyable
// nor movable.
class PipedChild {
 public:
  template <typename Body>
  explicit PipedChild(Body body) {
    if (::pipe(toParent_) != 0 || ::pipe(toChild_) != 0) return;
    std::fflush(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
      closeEnd(toParent_[0]);
      closeEnd(toChild_[1]);
      child_process::endChildWith([&] { return body(*this); });
    }
    closeEnd(toParent_[1]);
    closeEnd(toChild_[0]);
  }
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  // Closes the parent's ends and reaps the child when wait() has not.
  ~PipedChild() {
    for (int* end : {&toParent_[0], &toParent_[1], &toChild_[0], &toChild_[1]}) closeEnd(*end);
    wait();
  }

  // Whether the pipes were made and the child started.
  bool started() const { return child_ > 0; }

  // In the child: sends `byte` to the parent (true when sent); waits for the parent's next
  // byte (0 when the parent closed its end).
  bool tellParent(char byte) { return writeByte(toParent_[1], byte); }
  char waitForParent() { return readByte(toChild_[0]); }

  // In the parent: sends `byte` to the child (true when sent); waits for the child's next
  // byte (0 when the child ended without one).
  bool tellChild(char byte) { return writeByte(toChild_[1], byte); }
  char waitForChild() { return readByte(toParent_[0]); }

  // Waits for the child to end and returns its exit status (128 plus the signal when a signal
  // ended it, as inChild); -1 when no child is left to wait for.
  int wait() {
    if (child_ <= 0) return -1;
    return child_process::waitForExit(std::exchange(child_, -1));
  }

 private:
  static void closeEnd(int& end) {
    if (end >= 0) ::close(end);
    end = -1;
  }
  static char readByte(int end) {
    char byte = 0;
    return child_process::retryInterrupted([&] { return ::read(end, &byte, 1); }) == 1 ? byte : 0;
  }
  static bool writeByte(int end, char byte) {
    return child_process::retryInterrupted([&] { return ::write(end, &byte, 1); }) == 1;
  }

  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  pid_t child_ = -1;
};
