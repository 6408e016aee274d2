// The 22 message keys of the console cleaner and their English and Japanese texts (UTF-8),
// compiled into the program.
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
};

inline constexpr int kMessageCount = 22;

std::string_view englishText(Msg key);
std::string_view japaneseText(Msg key);

// The text of `key`: English when gLanguage is "e", Japanese otherwise.
std::string_view lookup(const RunState& state, Msg key);

// `pattern` with each "%s" replaced, in order, by the next of `values` (a "%s" without a
// value stays as written).
std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace pellow
