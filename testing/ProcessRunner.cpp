/*
 * Runs a host program as a child process for tests and collects its output. posix_spawn wires
 * three close-on-exec pipes to the child's standard streams. One poll loop then feeds standard
 * input, reads standard output and error, and watches a pidfd until the child ends or the time
 * limit passes. The child gets the test's environment with MACHINE_IMAGE and any overridden names
 * replaced.
 */
#include "testing/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/image/UniqueFd.h"

extern char** environ;

namespace testing_support {
namespace {

using machine::UniqueFd;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// O_CLOEXEC keeps the pipe ends out of the child. The dup2 file actions still give the child its
// standard streams, because dup2 clears that flag on the new descriptor.
bool makePipe(Pipe* pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe->read.reset(fds[0]);
  pipe->write.reset(fds[1]);
  return true;
}

// With imageRoot "/img" the child sees MACHINE_IMAGE=/img. With imageRoot empty it sees no
// MACHINE_IMAGE at all, even when the test process has one.
std::vector<std::string> environmentFor(const ProgramOptions& options) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (name == "MACHINE_IMAGE" || options.environment.count(name) != 0) continue;
    result.emplace_back(text);
  }
  if (!options.imageRoot.empty()) result.push_back("MACHINE_IMAGE=" + options.imageRoot);
  for (const auto& [name, value] : options.environment) result.push_back(name + "=" + value);
  return result;
}

// The pointers refer into `texts`, which must outlive them and must not be resized. The trailing
// null ends the list, as exec expects.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Writes to a pipe whose reader may be gone, without letting SIGPIPE end the test process:
// the signal is blocked in this thread and a pending one is consumed before unblocking.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const ssize_t written = ::write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE) {
    const struct timespec zero = {0, 0};
    sigtimedwait(&pipeSignal, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

// Appends what the pipe holds now; closes it at its end or on an error.
void drain(UniqueFd* pipe, std::string* text) {
  char buffer[65536];
  while (pipe->valid()) {
    const ssize_t got = ::read(pipe->get(), buffer, sizeof buffer);
    if (got > 0) {
      text->append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      // A read of 0 means every writer has closed the pipe. EAGAIN only means the nonblocking pipe
      // is empty for now, so the pipe stays open for the next poll.
      if (got == 0 || errno != EAGAIN) pipe->reset();
      return;
    }
  }
}

long long millisecondsSince(const struct timespec& start) {
  struct timespec current;
  clock_gettime(CLOCK_MONOTONIC, &current);
  return (current.tv_sec - start.tv_sec) * 1000LL + (current.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

ProgramRun runProgram(const std::string& hostExecutable, const std::vector<std::string>& arguments,
                      const ProgramOptions& options) {
  ProgramRun run;
  Pipe input;
  Pipe output;
  Pipe error;
  if (!makePipe(&input) || !makePipe(&output) || !makePipe(&error)) {
    run.standardError = std::string("runProgram: cannot create pipes: ") + std::strerror(errno);
    return run;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error.write.get(), STDERR_FILENO);

  std::vector<std::string> argumentTexts{hostExecutable};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentTexts = environmentFor(options);
  std::vector<char*> argv = pointersTo(argumentTexts);
  std::vector<char*> envp = pointersTo(environmentTexts);

  // The program starts as from a shell: no signal blocked or ignored because the test process
  // (or one of its threads) happens to have it so.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int spawnError =
      posix_spawn(&pid, hostExecutable.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) {
    run.standardError = "runProgram: cannot start " + hostExecutable + ": " + std::strerror(spawnError);
    return run;
  }
  // The parent closes the child's ends so that the output pipes reach end of file once the child
  // has closed its own. Nonblocking ends keep a full or empty pipe from stalling the loop.
  input.read.reset();
  output.write.reset();
  error.write.reset();
  for (const UniqueFd* fd : {&input.write, &output.read, &error.read}) ::fcntl(fd->get(), F_SETFL, O_NONBLOCK);
  // Readable once the child has ended, so that a helper it left running with our pipes open
  // does not hold the run until the time limit.
  UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  std::string_view pendingInput(options.standardInput);
  // With no input, standard input closes at once, so the child reads end of file instead of
  // waiting.
  if (pendingInput.empty()) input.write.reset();
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const long long limit = options.timeout.count();

  bool childEnded = false;
  while (!childEnded) {
    const long long remaining = limit - millisecondsSince(start);
    if (remaining <= 0) {
      run.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    struct pollfd watched[4] = {{output.read.get(), POLLIN, 0}, {error.read.get(), POLLIN, 0},
                                {input.write.get(), POLLOUT, 0}, {ended.get(), POLLIN, 0}};
    // Polling for at most one second at a time lets the loop recheck the time limit. An
    // interrupted poll simply goes round again.
    if (::poll(watched, 4, static_cast<int>(std::min(remaining, 1000LL))) < 0 && errno != EINTR) {
      run.standardError += std::string("runProgram: poll failed: ") + std::strerror(errno) + "\n";
      ::kill(pid, SIGKILL);
      break;
    }
    if (watched[2].revents != 0) {
      const ssize_t written = writeWithoutSigpipe(input.write.get(), pendingInput.data(), pendingInput.size());
      if (written > 0) pendingInput.remove_prefix(static_cast<size_t>(written));
      // A partial write drops only what was sent. The pipe closes once all input is written or the
      // child can no longer take it.
      if (pendingInput.empty() || (written < 0 && errno != EAGAIN && errno != EINTR)) input.write.reset();
    }
    // Without a pidfd, the loop ends only when both output pipes reach end of file. Once the child
    // has ended, both pipes are drained one last time.
    childEnded = watched[3].revents != 0 || (!ended.valid() && !output.read.valid() && !error.read.valid());
    for (int i = 0; i < 2; ++i) {
      if (watched[i].revents != 0 || childEnded) drain(i == 0 ? &output.read : &error.read,
                                                       i == 0 ? &run.standardOutput : &run.standardError);
    }
  }

  int status = 0;
  // Reaps the child, also after a SIGKILL on timeout. A child killed by a signal gets 128 plus its
  // number, so SIGKILL gives 137.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) run.exitCode = 128 + WTERMSIG(status);
  return run;
}

std::string buildPath(const std::string& relative) {
  // Without the variable, the path is returned as given after a warning. A '/' is added only when
  // the folder does not already end in one.
  const char* folder = std::getenv("KORVO_BUILD_DIR");
  if (folder == nullptr || folder[0] == '\0') {
    std::fprintf(stderr, "buildPath: KORVO_BUILD_DIR is not set (CTest sets it); using %s as given\n",
                 relative.c_str());
    return relative;
  }
  std::string path(folder);
  if (path.back() != '/') path += '/';
  return path + relative;
}

}  // namespace testing_support
