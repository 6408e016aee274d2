// Runs a test body in a child process: for limits and alarms that must not stay on the test
// process, and for calls that could block for ever.
#pragma once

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
