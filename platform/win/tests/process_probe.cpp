// A program for the process tests: reports what it was started with and ends as told
// ("exit=<n>", "sleep=<ms>", "kill").
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* exe = std::getenv("MACHINE_EXE");
  const char* cwd = std::getenv("MACHINE_WINDOWS_CWD");
  const char* line = std::getenv("MACHINE_CMDLINE");
  std::printf("exe=%s\ncwd=%s\ncmdline=%s\n", exe ? exe : "", cwd ? cwd : "", line ? line : "");
  int status = 0;
  for (int i = 0; i < argc; ++i) {
    std::printf("arg=%s\n", argv[i]);
    if (std::strncmp(argv[i], "exit=", 5) == 0) status = std::atoi(argv[i] + 5);
    if (std::strncmp(argv[i], "sleep=", 6) == 0) ::usleep(static_cast<useconds_t>(std::atoi(argv[i] + 6)) * 1000);
    if (std::strcmp(argv[i], "kill") == 0) {
      std::fflush(stdout);
      ::raise(SIGKILL);
    }
  }
  std::fflush(stdout);
  std::exit(status);
}
