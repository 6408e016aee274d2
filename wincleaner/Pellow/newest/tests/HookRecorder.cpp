// Plays an uninstall hook in tests: appends "<working folder>|<arguments>" to
// "$MACHINE_IMAGE/hooks.txt" (the hook's output is dropped by the cleaner, so it leaves a file).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* image = std::getenv("MACHINE_IMAGE");
  const char* folder = std::getenv("MACHINE_WINDOWS_CWD");
  if (image == nullptr) return 1;
  std::string line = std::string(folder != nullptr ? folder : "") + "|";
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  std::FILE* out = std::fopen((std::string(image) + "/hooks.txt").c_str(), "a");
  if (out == nullptr) return 1;
  std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
  return 0;
}
