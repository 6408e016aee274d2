// The program that the process runner's tests start. The first argument picks what it does.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "echo") {
    // Standard input back on standard output, the image on standard error, then the given status.
    std::cout << std::cin.rdbuf();
    const char* image = std::getenv("MACHINE_IMAGE");
    std::cerr << "image=" << (image != nullptr ? image : "<unset>") << "\n";
    return argc > 2 ? std::atoi(argv[2]) : 0;
  }
  if (mode == "env") {
    for (int i = 2; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      std::cout << argv[i] << "=" << (value != nullptr ? value : "<unset>") << "\n";
    }
    return 0;
  }
  if (mode == "flood") {
    // More than a pipe holds on both outputs before reading any input: the runner must drain
    // both while it feeds standard input.
    const std::string block(1 << 20, 'o');
    std::cout << block << std::flush;
    std::cerr << std::string(1 << 20, 'e') << std::flush;
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::cout << input.size() << "\n";
    return 0;
  }
  if (mode == "signal") {
    ::raise(SIGTERM);
    return 1;
  }
  if (mode == "hang") {
    for (;;) ::pause();
  }
  if (mode == "leave-helper") {
    // A helper that outlives this program with its outputs open, for a few seconds at most.
    if (::fork() == 0) {
      ::alarm(5);
      for (;;) ::pause();
    }
    std::cout << "parent done\n";
    return 0;
  }
  if (mode == "close-input") {
    ::close(STDIN_FILENO);
    return 3;
  }
  std::cerr << "process_runner_child: unknown mode \"" << mode << "\"\n";
  return 2;
}
