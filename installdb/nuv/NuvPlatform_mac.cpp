/*
 * Builds the macOS database path and the session handle text. The path is the kDatabaseFolderType
 * folder plus Korvo/vorn, then ztnuv.db, converted to UTF-8; any failing folder step returns
 * false. The handle text is a new GUID string in UTF-8.
 */
#include "installdb/nuv/NuvPlatform.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

namespace NUVWrapper {

namespace {
// The machine-wide Application Support folder in the macOS application's numbering.
constexpr VESKUtils::FileUtils::PathType kDatabaseFolderType{3};
}  // namespace

bool nuvDatabasePath(std::string& path) {
  std::string folder;
  if (!VESKUtils::FileUtils::GetDirectoryPath(kDatabaseFolderType, folder) ||
      !VESKUtils::FileUtils::AppendPath(folder, "Korvo") ||
      !VESKUtils::FileUtils::AppendPath(folder, "vorn")) {
    return false;
  }
  // Only the folder is created here, even ahead of a read-only open, and the creation result is
  // not checked.
  if (!VESKUtils::FileUtils::PathExists(folder))
    VESKUtils::FileUtils::CreateDirectoryAtPath(folder, false);
  std::string file = folder;
  VESKUtils::FileUtils::AppendPath(file, "ztnuv.db");
  return StringUtils::NativeToUTF8(file, path);
}

bool nuvSessionHandleText(std::string& text) {
  std::string guid;
  return StringUtils::GUIDString(guid) && StringUtils::NativeToUTF8(guid, text);
}

}  // namespace NUVWrapper
