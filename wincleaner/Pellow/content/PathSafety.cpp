/*
 * Decides whether a path may be deleted: it needs a drive and no unresolved bracketed token, and
 * then it must pass the machine's protected-folder rules, widened by the run's own folders. That
 * set is built at the first check that passes the two textual tests and is kept in the run's
 * ContentRemovalCache, so RunState's folder values must be final by then.
 */
#include "wincleaner/Pellow/content/PathSafety.h"

#include <cctype>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "wincleaner/Pellow/content/ContentRemovalCache.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {
namespace {

// "[Name]" with a name of letters, digits and "_": a folder token left unresolved.
bool holdsToken(std::string_view path) {
  // Tries each '[' in turn, so "[a b][Name]" still finds the second token; a '[' whose name is
  // empty or is ended by anything but ']' does not count. Example: in "C:\[UserHome]\x" the '[' is
  // at 3 and the name runs to 12, which is ']', so the result is true.
  for (size_t open = path.find('['); open != std::string_view::npos; open = path.find('[', open + 1)) {
    size_t at = open + 1;
    while (at < path.size() && (std::isalnum(static_cast<unsigned char>(path[at])) || path[at] == '_')) ++at;
    if (at > open + 1 && at < path.size() && path[at] == ']') return true;
  }
  return false;
}

// The machine's protected folders with the run's own: the ten folder values (the maker's
// roots among them) and the program's folder. A value still holding its token names nothing.
const winplat::ProtectedFolders& protectedFolders(RunState& state) {
  std::optional<winplat::ProtectedFolders>& folders = contentRemovalCache(state).protectedFolders;
  // Later calls return this set even if the folder values change after it was built.
  if (folders) return *folders;
  std::vector<std::wstring> own;
  const std::initializer_list<const std::string*> values = {
      &state.folders.korvoProgramFiles,  &state.folders.korvoProgramFilesX64,  &state.folders.korvoCommon,
      &state.folders.korvoCommonX64,     &state.folders.userRoamingAppData,    &state.folders.userLocalAppData,
      &state.folders.startMenu,          &state.folders.system32Folder,        &state.folders.sharedApplicationData,
      &state.folders.sharedDocuments,    &state.gScriptdir};
  for (const std::string* value : values) {
    if (!holdsToken(*value)) own.push_back(winplat::utf8ToWide(*value));
  }
  return folders.emplace(own);
}

}  // namespace

bool isDriveRootOrNotFull(const std::string& path) {
  const std::wstring wide = winplat::utf8ToWide(path);
  // The full form resolves "..", so "C:\Program Files\.." becomes "C:\", a root; a path whose full
  // form cannot be made counts as unsafe too.
  if (!winplat::hasDriveRoot(wide)) return true;
  const std::optional<std::wstring> full = winplat::fullForm(wide);
  return !full || winplat::isDriveRoot(*full);
}

std::optional<std::string> unsafeToDeleteReason(RunState& state, const std::string& path, winplat::DeleteScope scope) {
  const std::wstring wide = winplat::utf8ToWide(path);
  if (!winplat::hasDriveRoot(wide)) return "not a full path with a drive";
  if (holdsToken(path)) return "a folder token is left in it";
  return protectedFolders(state).reason(wide, scope);
}

bool isSafeToDelete(RunState& state, const std::string& path, winplat::DeleteScope scope) {
  const std::optional<std::string> reason = unsafeToDeleteReason(state, path, scope);
  if (!reason) return true;
  state.log.write("  ERROR: Refused to delete " + path + ": " + *reason, Kind::Error);
  return false;
}

}  // namespace pellow
