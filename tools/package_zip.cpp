// Build step: zips the launcher's package. Each file becomes one member under its own file
// name (no folders), deflated, with its modification time as the member's DOS time.
//
//   package_zip <output.zip> <file>...
//
// Any unreadable input fails the build with a message; a half-written archive never replaces
// a whole one.
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ZipWriter.h"

namespace {

int fail(const std::string& message) {
  std::cerr << "package_zip: " << message << "\n";
  return 1;
}

uint32_t dosDateTimeOf(time_t when) {
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) return 0;
  const uint32_t date = static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  const uint32_t time = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: package_zip <output.zip> <file>...");
  std::vector<zipwriter::ZipMember> members;
  for (int index = 2; index < argc; ++index) {
    const std::string path = argv[index];
    std::ifstream in(path, std::ios::binary);
    struct stat info {};
    if (!in || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    zipwriter::ZipMember member;
    member.name = path.substr(path.find_last_of('/') + 1);
    member.bytes = bytes.str();
    member.dosDateTime = dosDateTimeOf(info.st_mtime);
    member.level = 9;
    members.push_back(std::move(member));
  }
  std::string error;
  if (!zipwriter::writeZip(argv[1], members, &error)) return fail(error);
  return 0;
}
