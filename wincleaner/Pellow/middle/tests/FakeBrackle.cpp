// A stand-in for the uninstall-order tool that tests place in the program folder: prints the
// bytes of PELLOW_FAKE_BRACKLE_OUTPUT as they are and exits with PELLOW_FAKE_BRACKLE_EXIT.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
  const char* output = std::getenv("PELLOW_FAKE_BRACKLE_OUTPUT");
  const char* exitCode = std::getenv("PELLOW_FAKE_BRACKLE_EXIT");
  if (output != nullptr) std::fwrite(output, 1, std::strlen(output), stdout);
  return exitCode != nullptr ? std::atoi(exitCode) : 0;
}
