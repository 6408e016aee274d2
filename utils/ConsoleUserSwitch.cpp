#include "utils/ConsoleUserSwitch.h"

#include <cerrno>

#include "logging/LogLevel.h"
#include "platform/mac/ConsoleUserVerdict.h"
#include "platform/mac/EffectiveUser.h"
#include "utils/StringUtils.h"
#include "utils/UtilsLog.h"

namespace VESKUtils {

ConsoleUserSwitch::ConsoleUserSwitch() {
  const macplat::ConsoleUserVerdict& verdict = macplat::consoleUserVerdict();
  if (!verdict.user) return;
  // The process is root for real: a look-up in a home it may not work in would make folders
  // (and hand them out) wherever that home leads. The per-user look-ups fail instead.
  if (!verdict.mayWorkInFolders()) {
    refused_ = true;
    lastError_ = EPERM;
    return;
  }
  const uid_t current = macplat::geteuid();
  if (verdict.user->uid == current) return;
  if (macplat::seteuid(verdict.user->uid) != 0) {
    refused_ = true;
    lastError_ = errno;
    return;
  }
  savedEffectiveUserId_ = static_cast<int>(current);
}

ConsoleUserSwitch::~ConsoleUserSwitch() {
  if (savedEffectiveUserId_ < 0) return;
  const int saved = savedEffectiveUserId_;
  if (!restore()) {
    logGenericMessage(nullptr, vesk::ERROR, "FileUtils", "",
                      "Failed to switch the effective user back to %d: %s", saved,
                      StringUtils::GetLastErrorString(lastError_).c_str());
  }
}

bool ConsoleUserSwitch::restore() {
  if (savedEffectiveUserId_ < 0) return true;
  if (macplat::seteuid(static_cast<uid_t>(savedEffectiveUserId_)) != 0) {
    lastError_ = errno;
    return false;
  }
  savedEffectiveUserId_ = -1;
  return true;
}

}  // namespace VESKUtils
