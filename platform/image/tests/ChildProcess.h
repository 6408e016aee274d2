// Runs a test body in a child process: for limits and alarms that must not stay on the test
// process, and for calls that could block for ever.
#pragma once

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// Runs `body` (returning an exit status) in a child and returns that status; a child killed
// by a signal gives 128 plus the signal, as a shell would show it. With `seconds`, the child
// is killed by SIGALRM when it takes longer.
template <typename Body>
int inChild(Body body, unsigned seconds = 0) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (seconds != 0) ::alarm(seconds);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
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
