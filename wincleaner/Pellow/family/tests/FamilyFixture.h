// Test support for the family-wide clean-ups, the plug-in player, access repair and merge
// modules: the cleaner's fixture with helpers to place scripted programs and read back what
// the tools were started with.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Text.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace pellow_testing {

// The 32-bit program's view of "C:\Windows\system32" on the fixture's 64-bit image.
inline constexpr const char* kSystem32Seen = "C:\\Windows\\SysWOW64";

class FamilyFixture : public PellowFixture {
 protected:
  // A program at `machinePath` (as this 32-bit program sees it) that ends with `exitCode` and
  // records each start (see starts()).
  void scriptedProgram(const std::string& machinePath, int exitCode) {
    std::ifstream probe(FAMILY_PROBE, std::ios::binary);
    image.file(machinePath, std::string(std::istreambuf_iterator<char>(probe), {}), 0755);
    image.file(machinePath + ".exit", std::to_string(exitCode));
  }
  // "<working folder>|<arguments>" for each start of the program started as `programPath`
  // (compared without regard to case), in order.
  std::vector<std::string> starts(const std::string& programPath) const {
    std::vector<std::string> lines;
    const std::string text = image.read("C:\\family-probe-starts.txt").value_or("");
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      const std::size_t bar = line.find('|');
      if (winplat::equalNoCase(winplat::utf8ToWide(line.substr(0, bar)), winplat::utf8ToWide(programPath))) {
        lines.push_back(line.substr(bar + 1));
      }
      at = end + 1;
    }
    return lines;
  }

  // The arguments (the command line after its first token) of each start of `program` (its
  // full Windows path), in order.
  std::vector<std::string> startsOf(const std::string& program) const {
    std::vector<std::string> starts;
    for (const std::string& line : journal("process")) {
      if (!line.starts_with(program + " ")) continue;
      const std::string commandLine = line.substr(program.size() + 1);
      const std::size_t end = commandLine.starts_with("\"") ? commandLine.find('"', 1) + 1 : commandLine.find(' ');
      starts.push_back(end >= commandLine.size() ? std::string() : commandLine.substr(end + 1));
    }
    return starts;
  }

  // The product codes handed to the registration remover, in order.
  std::vector<std::string> zappedCodes() const {
    std::vector<std::string> codes;
    for (const std::string& arguments : startsOf(std::string(kProgramFolder) + "\\Morrel.exe")) {
      codes.push_back(arguments.starts_with("/z ") ? arguments.substr(3) : "?" + arguments);
    }
    return codes;
  }

  // The product codes the cleaner tried to hand to the registration remover, read from its
  // log: also when the remover is not there to start.
  std::vector<std::string> zapAttempts() const {
    const std::string prefix = "Executing command \"Morrel.exe /z ";
    std::vector<std::string> codes;
    for (const std::string& entry : logEntries()) {
      if (entry.starts_with(prefix)) codes.push_back(entry.substr(prefix.size(), entry.find('"', prefix.size()) - prefix.size()));
    }
    return codes;
  }

  bool logHas(std::string_view text) const {
    for (const std::string& entry : logEntries()) {
      if (entry == text) return true;
    }
    return false;
  }
};

}  // namespace pellow_testing
