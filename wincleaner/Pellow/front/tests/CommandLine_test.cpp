/*
 * Tests parseCommandLine against a table of argument lists, each with the options expected as
 * describeOptions shows them, the arguments left over and the error text, where "" means no error.
 */
#include "wincleaner/Pellow/front/CommandLine.h"

#include <gtest/gtest.h>

namespace pellow {
namespace {

struct ParseCase {
  std::vector<std::string> arguments;
  std::string options;  // describeOptions() of what was parsed
  std::vector<std::string> leftover;
  std::string error;  // "" when none
};

TEST(CommandLine, ParsesAsTheTableSays) {
  // A unique prefix names the whole option and "--remove" is refused as ambiguous; names are
  // case-sensitive; a value may be empty or hold "="; a single-dash argument reports only its
  // first letter; options parsed before an error are kept; parsing stops at the first non-option;
  // "--" ends the options and is dropped.
  const ParseCase cases[] = {
      {{"--createCleanup=C:\\Lists"}, "[('--createCleanup', 'C:\\Lists')]", {}, ""},
      {{"--create=X"}, "[('--createCleanup', 'X')]", {}, ""},
      {{"--cleanupXML", "C:\\a b\\cleanup.xml"}, "[('--cleanupXML', 'C:\\a b\\cleanup.xml')]", {}, ""},
      // The value is the next argument whatever it looks like.
      {{"--removeAll", "--removeQP"}, "[('--removeAll', '--removeQP')]", {}, ""},
      {{"--removeAll="}, "[('--removeAll', '')]", {}, ""},
      {{"--removeQP=1", "--removeAll=ALL"}, "[('--removeQP', '1'), ('--removeAll', 'ALL')]", {}, ""},
      {{"--removeM=D:\\Media"}, "[('--removeMergeModules', 'D:\\Media')]", {}, ""},
      {{"--removeAll=a=b"}, "[('--removeAll', 'a=b')]", {}, ""},
      {{"--remove=ALL"}, "[]", {}, "option --remove not a unique prefix"},
      {{"--removeAll"}, "[]", {}, "option --removeAll requires argument"},
      {{"--remo"}, "[]", {}, "option --remo not a unique prefix"},
      {{"--removeall=ALL"}, "[]", {}, "option --removeall not recognized"},
      {{"--removeAll=ALL", "--bogus"}, "[('--removeAll', 'ALL')]", {}, "option --bogus not recognized"},
      {{"-x"}, "[]", {}, "option -x not recognized"},
      {{"-removeAll=ALL"}, "[]", {}, "option -r not recognized"},
      {{"stray"}, "[]", {"stray"}, ""},
      {{"-"}, "[]", {"-"}, ""},
      {{"--removeAll=ALL", "stray", "--removeQP=1"}, "[('--removeAll', 'ALL')]", {"stray", "--removeQP=1"}, ""},
      {{"--", "--removeAll=ALL"}, "[]", {"--removeAll=ALL"}, ""},
      {{"--removeAll=LS6", "--"}, "[('--removeAll', 'LS6')]", {}, ""},
      {{}, "[]", {}, ""},
  };
  for (const ParseCase& c : cases) {
    const ParsedCommandLine parsed = parseCommandLine(c.arguments);
    // Failures are labelled with the first argument, or "(none)" for an empty list.
    const std::string label = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(describeOptions(parsed.options), c.options) << label;
    EXPECT_EQ(parsed.leftover, c.leftover) << label;
    // An absent error compares as "", matching the table's empty error.
    EXPECT_EQ(parsed.error.value_or(""), c.error) << label;
  }
}

}  // namespace
}  // namespace pellow
