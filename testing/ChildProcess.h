// Runs a test body in a child process: for limits and alarms that must not stay on the test
// process, for calls that could block for ever, and for a second process that takes turns
// with the test.
#pragma once

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

// Runs `body` (returning an exit status) in a child and returns that status; a child killed
// by a signal gives 128 plus the signal, as a shell would show it. With `seconds`, the child
// is killed by SIGALRM when it takes longer. -1 when no child could be started or waited for
// (waitpid() with -1 would take any child's status).
template <typename Body>
int inChild(Body body, unsigned seconds = 0) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (seconds != 0) ::alarm(seconds);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

// A child process that runs `body(child)` (returning an exit status) and takes turns with the
// parent by one byte at a time over two pipes. Each side keeps only its own ends, so when the
// parent gives up early the child's wait ends. Neither copyable nor movable.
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
      ::_exit(body(*this));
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
  bool tellParent(char byte) { return ::write(toParent_[1], &byte, 1) == 1; }
  char waitForParent() { return readByte(toChild_[0]); }

  // In the parent: sends `byte` to the child (true when sent); waits for the child's next
  // byte (0 when the child ended without one).
  bool tellChild(char byte) { return ::write(toChild_[1], &byte, 1) == 1; }
  char waitForChild() { return readByte(toParent_[0]); }

  // Waits for the child to end and returns its exit status (128 plus the signal when a signal
  // ended it, as inChild); -1 when no child is left to wait for.
  int wait() {
    if (child_ <= 0) return -1;
    int status = 0;
    const pid_t ended = ::waitpid(std::exchange(child_, -1), &status, 0);
    if (ended < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  static void closeEnd(int& end) {
    if (end >= 0) ::close(end);
    end = -1;
  }
  static char readByte(int end) {
    char byte = 0;
    return ::read(end, &byte, 1) == 1 ? byte : 0;
  }

  int toParent_[2] = {-1, -1};
  int toChild_[2] = {-1, -1};
  pid_t child_ = -1;
};
