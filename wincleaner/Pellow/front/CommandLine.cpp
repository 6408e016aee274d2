/*
 * Parses the console options left to right: each "--name" is matched against kOptionNames, exactly
 * or by a prefix that fits one name, and then takes its value from "=value" or from the next
 * argument. Parsing stops at the first operand, after "--", or at the first error. The remaining
 * arguments are returned only when no error occurred.
 */
#include "wincleaner/Pellow/front/CommandLine.h"

#include <array>

namespace pellow {
namespace {

// Example: "--c" fits createCleanup and cleanupXML and is ambiguous, while "--cr" picks
// createCleanup.
constexpr std::array<std::string_view, 5> kOptionNames = {kCreateCleanup, kCleanupXML, kRemoveAll, kRemoveQP,
                                                          kRemoveMergeModules};

std::string notRecognized(std::string_view typed) { return "option --" + std::string(typed) + " not recognized"; }

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  std::size_t next = 0;
  while (next < arguments.size()) {
    const std::string& argument = arguments[next];
    if (argument == "--") {
      ++next;
      break;
    }
    // A lone "-" names no option: it is left over like any other operand.
    if (argument.size() < 2 || argument[0] != '-') break;
    ++next;
    if (argument[1] != '-') {
      // Only the letter after the dash is reported: "-abc" gives "option -a not recognized".
      parsed.error = "option -" + argument.substr(1, 1) + " not recognized";
      break;
    }
    const std::string_view body = std::string_view(argument).substr(2);
    const std::size_t equals = body.find('=');
    // Without "=", typed is the whole body; "--=x" leaves typed empty, which every name starts
    // with, so it is reported as not a unique prefix.
    const std::string_view typed = body.substr(0, equals);

    std::vector<std::string_view> candidates;
    for (const std::string_view name : kOptionNames) {
      const std::string_view bare = name.substr(2);
      if (bare == typed) {
        candidates = {name};
        break;
      }
      if (bare.starts_with(typed)) candidates.push_back(name);
    }
    if (candidates.empty()) {
      parsed.error = notRecognized(typed);
      break;
    }
    if (candidates.size() > 1) {
      parsed.error = "option --" + std::string(typed) + " not a unique prefix";
      break;
    }
    ParsedOption option{std::string(candidates.front()), {}};
    if (equals != std::string_view::npos) {
      option.value = std::string(body.substr(equals + 1));
    } else if (next < arguments.size()) {
      // The next argument is taken as the value even when it begins with "-": "--removeAll
      // --removeQP" gives removeAll the value "--removeQP".
      option.value = arguments[next++];
    } else {
      parsed.error = "option " + option.name + " requires argument";
      break;
    }
    parsed.options.push_back(std::move(option));
  }
  // After an error, leftover stays empty, while options keep the pairs read before it.
  if (!parsed.error) parsed.leftover.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  return parsed;
}

std::string describeOptions(const std::vector<ParsedOption>& options) {
  std::string text = "[";
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) text += ", ";
    text += "('" + options[i].name + "', '" + options[i].value + "')";
  }
  return text + "]";
}

}  // namespace pellow
