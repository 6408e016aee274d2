/*
 * Turns "--key=value" arguments into one action, a run mode and a value, choosing among
 * createCleanup, cleanupXML and removeAll in that fixed order. A removeAll value is matched
 * without regard to case against a fixed table of groups. An unmatched value stays in UI mode and
 * logs an error. The process builds its record once from its first argv, and removeAllTitles maps
 * each group back to the titles it cleans.
 */
#include "macapp/app/CommandLineArguments.h"

#include <map>
#include <string_view>

#include "macapp/support/AppLog.h"

namespace {

// One accepted --removeAll value and the group it selects.
struct GroupOption {
  const char* optionValue;
  RemoveAllGroup group;
};

// The order in which a value is compared; the first equal one decides.
constexpr GroupOption kGroupOptions[] = {
    {"All", REMOVE_ALL_ALL},
    {"SKYVAULTLS6PRODUCTS", REMOVE_ALL_SKYVAULT_LS6_PRODUCTS},
    {"KORVOIDCREDENTIALS", REMOVE_ALL_KORVO_ID_CREDENTIALS},
    {"LS5-LS5.5-LS6", REMOVE_ALL_LS5_LS5_5_LS6},
    {"LS6", REMOVE_ALL_LS6},
    {"LS5-LS5.5", REMOVE_ALL_LS5_LS5_5},
    {"LS3_LS4", REMOVE_ALL_LS3_LS4},
};

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Only ASCII A to Z are folded; every other byte must match exactly. For example, "ls6" equals
  // "LS6", but "LS6 " does not.
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

CommandLineArguments::CommandLineArguments(const std::vector<std::string>& arguments) {
  std::map<std::string, std::string> options;
  for (const std::string& argument : arguments) {
    if (!argument.starts_with("--")) continue;
    // The search for '=' starts at 2 to skip the dashes. With no '=', the rest of the argument is
    // the key and the value is empty. For example, "--removeAll=ls6" gives key "removeAll" and
    // value "ls6".
    const std::size_t equals = argument.find('=', 2);
    std::string key = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    std::string value = equals == std::string::npos ? std::string() : argument.substr(equals + 1);
    options.emplace(std::move(key), std::move(value));
  }
  if (const auto found = options.find("createCleanup"); found != options.end()) {
    action = CREATE_CLEANUP;
    value = found->second;
    mode = SILENT_MODE;
  } else if (const auto found = options.find("cleanupXML"); found != options.end()) {
    action = REMOVE_SELECTED;
    value = found->second;
    mode = SILENT_MODE;
  } else if (const auto found = options.find("removeAll"); found != options.end()) {
    action = REMOVE_ALL;
    value = found->second;
    for (const GroupOption& option : kGroupOptions) {
      if (equalIgnoringCase(value, option.optionValue)) {
        removeAllGroup = option.group;
        mode = SILENT_MODE;
        // The first match returns at once, leaving the error line unlogged.
        return;
      }
    }
    krvt::appLog(
        "ERROR: This version of cleaner tool supports silent mode only for LS3, LS4 or LS5-LS5.5 products. "
        "Falling back to UI mode.");
  }
}

const CommandLineArguments& sharedCommandLineArguments(int argc, char** argv) {
  static const CommandLineArguments shared = [&] {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
      // Null entries are skipped, so the vector can be shorter than argc.
      if (argv[i] != nullptr) arguments.emplace_back(argv[i]);
    }
    return CommandLineArguments(arguments);
  }();
  return shared;
}

std::vector<std::string> removeAllTitles(RemoveAllGroup group) {
  switch (group) {
    case REMOVE_ALL_ALL: return {"All"};
    case REMOVE_ALL_SKYVAULT_LS6_PRODUCTS: return {"Skyvault 2017, 2015, 2014, Skyvault & LS6 Products"};
    case REMOVE_ALL_KORVO_ID_CREDENTIALS: return {"Korvo Id Credentials"};
    case REMOVE_ALL_LS3_LS4: return {"LS3", "LS4"};
    case REMOVE_ALL_LS5_LS5_5: return {"LS5-LS5.5"};
    case REMOVE_ALL_LS6: return {"LS6"};
    case REMOVE_ALL_LS5_LS5_5_LS6: return {"LS5-LS5.5-LS6"};
  }
  // Reached only for a value outside the enum, which gets no titles.
  return {};
}
