// The message keys of the console cleaner and their English and Japanese texts (UTF-8),
// compiled into the program: the 22 keys of the message table, then the texts that the
// language prompt, the menus and the removal steps show in both languages.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pellow {

struct RunState;

enum class Msg {
  CHOOSE,
  WARN_ALL_REMOVAL,
  CONFIRM_REMOVAL,
  INFO_REMOVED_PRODUCT_FILES,
  INFO_REMOVED_INSTALLER_FILES,
  INFO_REMOVED_SKYVAULT_INSTALLER_FILES,
  CONFIRM_YN,
  INFO_QUIT,
  INFO_WAIT,
  INFO_SELECTED_PRODUCT,
  QUIT,
  CHOICE,
  INFO_INVALID_ENTRY_QUITTING,
  INFO_QUIT2,
  INFO_CONFLICTING_APP,
  LIST_OF_PRODUCTS,
  INFO_NO_SESSION,
  INFO_BACKUP_FAILED,
  EULA,
  CONFIRM_QP_REMOVAL,
  CONFIRM_HOSTFILE_FIX,
  INFO_FIXED_HOST_FILES,
  CHOOSE_LANGUAGE,
  CHOOSE_SUITE,
  INFO_LOG_FILE_SAVED,
  INFO_COMPLETED_WITH_ERRORS,
  INFO_COMPLETED_SUCCESSFULLY,
  CLEAN_ALL,
  INFO_SEARCHING_PRODUCTS,
  INFO_REMOVED_ALL_LS3_LS4,
  INFO_REMOVING_MERGE_MODULES,
  INFO_REMOVING_MERGE_MODULE,
  INFO_REMOVED_MERGE_MODULES,
  INFO_REMOVING_INSTALLER_ENTRIES,
  INFO_UPDATING_INSTALL_STATE,
  INFO_UPDATED_INSTALL_STATE,
  INFO_REMOVED_INSTALLER_ENTRIES,
  INFO_REMOVING_SESSIONS_FOLDER,
};

inline constexpr int kMessageCount = 38;

[[nodiscard]] std::string_view englishText(Msg key);
[[nodiscard]] std::string_view japaneseText(Msg key);

// The text of `key`: English when gLanguage is "e", Japanese otherwise.
[[nodiscard]] std::string_view lookup(const RunState& state, Msg key);

// `pattern` with each "%s" replaced, in order, by the next of `values` (a "%s" without a
// value stays as written).
[[nodiscard]] std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> values);

// The one verdict of a product something of which stayed, in place of its success line: the
// error "Product <product> was not removed completely: what failed stays".
void logNotRemovedCompletely(RunState& state, std::string_view product);

}  // namespace pellow
