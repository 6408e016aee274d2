// The application's command line: one silent action ("--createCleanup=<folder>",
// "--cleanupXML=<file>", "--removeAll=<group>") or the window.
//
// Parsing never fails: strings that do not begin with "--" and unknown keys are ignored, a
// missing value is "", a repeated key keeps its first value, and the keys decide in the fixed
// order createCleanup, cleanupXML, removeAll whatever their order on the command line. Keys
// are compared exactly, group values without regard to case.
//
// Thread safety: a record is a value; sharedCommandLineArguments is made once, on the main
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum CleanerAction : std::int32_t { CREATE_CLEANUP = 0, REMOVE_SELECTED = 1, REMOVE_ALL = 2, NO_ACTION = 3 };

enum RunMode : std::int32_t { UI_MODE = 0, SILENT_MODE = 1 };

// The value of "--removeAll".
enum RemoveAllGroup : std::int32_t {
  REMOVE_ALL_ALL = 0,
  REMOVE_ALL_SKYVAULT_LS6_PRODUCTS = 1,
  REMOVE_ALL_KORVO_ID_CREDENTIALS = 2,
  REMOVE_ALL_LS3_LS4 = 3,
  REMOVE_ALL_LS5_LS5_5 = 4,
  REMOVE_ALL_LS6 = 5,
  REMOVE_ALL_LS5_LS5_5_LS6 = 6,
};

struct CommandLineArguments {
  // Parses every entry of `arguments` (entry 0, the program's path, included).
  explicit CommandLineArguments(const std::vector<std::string>& arguments);

  CleanerAction action = NO_ACTION;
  RunMode mode = UI_MODE;
  RemoveAllGroup removeAllGroup = REMOVE_ALL_ALL;  // meaningful only in a silent removeAll run
  std::string value;
};

// The one record of the process, parsed from the first call's arguments (null entries
// skipped); later calls return it unchanged.
const CommandLineArguments& sharedCommandLineArguments(int argc, char** argv);

// Whether two texts are equal with ASCII letters compared without regard to case, as group
// values and group titles are compared.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The group titles a silent removeAll run cleans, in order (two for LS3_LS4).
std::vector<std::string> removeAllTitles(RemoveAllGroup group);
