// The command line decides one silent action, or the window.
#include "macapp/app/CommandLineArguments.h"

#include <gtest/gtest.h>

#include "testing/QuietStandardError.h"

namespace {

TEST(CommandLineArguments, ParsesAsTheTableSays) {
  struct Case {
    std::vector<std::string> arguments;
    CleanerAction action;
    RunMode mode;
    RemoveAllGroup group;
    std::string value;
  };
  // The first entry of each list stands for the program path. The rows pin the rules: a group the
  // parser does not know keeps REMOVE_ALL but falls back to UI_MODE, keys match only exactly with
  // two dashes, createCleanup beats cleanupXML beats removeAll in any order, a repeated key keeps
  // its first value, and only the first "=" splits, so "--cleanupXML=/a=b.xml" gives "/a=b.xml".
  const std::vector<Case> cases = {
      {{"/app"}, NO_ACTION, UI_MODE, REMOVE_ALL_ALL, ""},
      {{"/app", "--removeAll=All"}, REMOVE_ALL, SILENT_MODE, REMOVE_ALL_ALL, "All"},
      {{"/app", "--removeAll=ls6"}, REMOVE_ALL, SILENT_MODE, REMOVE_ALL_LS6, "ls6"},
      {{"/app", "--removeAll=skyvaultls6products"}, REMOVE_ALL, SILENT_MODE, REMOVE_ALL_SKYVAULT_LS6_PRODUCTS,
       "skyvaultls6products"},
      {{"/app", "--removeAll=KorvoIdCredentials"}, REMOVE_ALL, SILENT_MODE, REMOVE_ALL_KORVO_ID_CREDENTIALS,
       "KorvoIdCredentials"},
      {{"/app", "--removeAll=LS3_LS4"}, REMOVE_ALL, SILENT_MODE, REMOVE_ALL_LS3_LS4, "LS3_LS4"},
      {{"/app", "--removeAll=LS5-LS5.5"}, REMOVE_ALL, SILENT_MODE, REMOVE_ALL_LS5_LS5_5, "LS5-LS5.5"},
      {{"/app", "--removeAll=ls5-ls5.5-ls6"}, REMOVE_ALL, SILENT_MODE, REMOVE_ALL_LS5_LS5_5_LS6, "ls5-ls5.5-ls6"},
      // A mistyped group opens the window; the action stays without effect.
      {{"/app", "--removeAll=LS7"}, REMOVE_ALL, UI_MODE, REMOVE_ALL_ALL, "LS7"},
      {{"/app", "--removeAll="}, REMOVE_ALL, UI_MODE, REMOVE_ALL_ALL, ""},
      // Keys are exact.
      {{"/app", "--RemoveAll=All"}, NO_ACTION, UI_MODE, REMOVE_ALL_ALL, ""},
      {{"/app", "-removeAll=All", "removeAll=All"}, NO_ACTION, UI_MODE, REMOVE_ALL_ALL, ""},
      // createCleanup wins over cleanupXML wins over removeAll, whatever the order.
      {{"/app", "--removeAll=All", "--cleanupXML=/x.xml", "--createCleanup=/tmp"}, CREATE_CLEANUP, SILENT_MODE,
       REMOVE_ALL_ALL, "/tmp"},
      {{"/app", "--removeAll=LS6", "--cleanupXML=/x.xml"}, REMOVE_SELECTED, SILENT_MODE, REMOVE_ALL_ALL, "/x.xml"},
      // A repeated key keeps its first value; a value may hold "=".
      {{"/app", "--cleanupXML=/a.xml", "--cleanupXML=/b.xml"}, REMOVE_SELECTED, SILENT_MODE, REMOVE_ALL_ALL,
       "/a.xml"},
      {{"/app", "--cleanupXML=/a=b.xml"}, REMOVE_SELECTED, SILENT_MODE, REMOVE_ALL_ALL, "/a=b.xml"},
      {{"/app", "--createCleanup"}, CREATE_CLEANUP, SILENT_MODE, REMOVE_ALL_ALL, ""},
      {{"/app", "--", "--=x", "--unknown=1"}, NO_ACTION, UI_MODE, REMOVE_ALL_ALL, ""},
      // The elevated copy sees its own path and the first process's entry 0 first.
      {{"/app", "/app", "--removeAll=All"}, REMOVE_ALL, SILENT_MODE, REMOVE_ALL_ALL, "All"},
  };
  // Keeps whatever the parser writes to standard error out of the test output while this object
  // lives.
  testing_support::QuietStandardError quiet;
  for (const Case& c : cases) {
    const CommandLineArguments parsed(c.arguments);
    // Labels each failure with the row's last argument, so a failing expectation points to its
    // row.
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.mode, c.mode);
    // The group is compared only for silent remove-all rows; in every other row the group column
    // is not checked.
    if (c.mode == SILENT_MODE && c.action == REMOVE_ALL) {
      EXPECT_EQ(parsed.removeAllGroup, c.group);
    }
    EXPECT_EQ(parsed.value, c.value);
  }
}

// removeAllTitles gives the titles a group shows in the silent run: two for LS3_LS4, one each for
// the other two groups.
TEST(CommandLineArguments, GroupTitlesOfTheSilentRun) {
  EXPECT_EQ(removeAllTitles(REMOVE_ALL_LS3_LS4), (std::vector<std::string>{"LS3", "LS4"}));
  EXPECT_EQ(removeAllTitles(REMOVE_ALL_SKYVAULT_LS6_PRODUCTS),
            (std::vector<std::string>{"Skyvault 2017, 2015, 2014, Skyvault & LS6 Products"}));
  EXPECT_EQ(removeAllTitles(REMOVE_ALL_KORVO_ID_CREDENTIALS), (std::vector<std::string>{"Korvo Id Credentials"}));
}

// The shared record is kept from its first call on, so this test holds only if nothing earlier in
// the process called sharedCommandLineArguments.
TEST(CommandLineArguments, TheSharedRecordIsParsedOnce) {
  char program[] = "/app";
  char first[] = "--removeAll=LS6";
  char second[] = "--cleanupXML=/x.xml";
  // With argc 3, the null entry at index 1 is passed over and "--removeAll=LS6" at index 2 is
  // still parsed.
  char* argvFirst[] = {program, nullptr, first, nullptr};
  char* argvSecond[] = {program, second, nullptr};
  const CommandLineArguments& shared = sharedCommandLineArguments(3, argvFirst);
  EXPECT_EQ(shared.removeAllGroup, REMOVE_ALL_LS6);
  // The second call, with other arguments, returns the same object and leaves its action
  // REMOVE_ALL, not the REMOVE_SELECTED that cleanupXML would give.
  EXPECT_EQ(&sharedCommandLineArguments(2, argvSecond), &shared);
  EXPECT_EQ(shared.action, REMOVE_ALL);
}

}  // namespace
