// The console cleaner's command line: five long options, each taking a value.
//
// A value is written "--option=value" or as the next argument. Names match case-sensitively,
// and any prefix that fits exactly one name stands for it. Parsing stops at the first argument
// that does not begin with "-" (a lone "-" included) and after "--"; what is left is returned
// for the caller to report. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellow {

inline constexpr std::string_view kCreateCleanup = "--createCleanup";
inline constexpr std::string_view kCleanupXML = "--cleanupXML";
inline constexpr std::string_view kRemoveAll = "--removeAll";
inline constexpr std::string_view kRemoveQP = "--removeQP";
inline constexpr std::string_view kRemoveMergeModules = "--removeMergeModules";

struct ParsedOption {
  std::string name;  // the full name, "--removeAll"
  std::string value;
};

struct ParsedCommandLine {
  std::vector<ParsedOption> options;  // in the order given
  std::vector<std::string> leftover;  // the arguments after the options
  // The first parser error ("option --%s not recognized", ...); options and leftover then
  // hold what was read before it.
  std::optional<std::string> error;
};

// Parses the arguments after the program's own path.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The parsed pairs as the log shows them: "[('--removeAll', 'ALL'), ('--removeQP', '1')]".
std::string describeOptions(const std::vector<ParsedOption>& options);

}  // namespace pellow
