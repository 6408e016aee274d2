/*
 * Builds the Windows database path and the session handle text. The path is the
 * kDatabaseFolderType folder plus Korvo/vorn and ztnuv.db, converted from wide text to UTF-8. The
 * handle is a random GUID wrapped in braces.
 */
#include "installdb/nuv/NuvPlatform.h"
#include "platform/win/Text.h"
#include "utils/GuidText.h"
#include "utils/win/FileUtils.h"

namespace NUVWrapper {

namespace {
// The 32-bit Common Files folder in the Windows numbering.
constexpr VESKUtils::FileUtils::PathType kDatabaseFolderType{3};
}  // namespace

bool nuvDatabasePath(std::string& path) {
  std::wstring folder;
  if (!VESKUtils::FileUtils::GetDirectoryPath(kDatabaseFolderType, folder) ||
      !VESKUtils::FileUtils::AppendPath(folder, L"Korvo") ||
      !VESKUtils::FileUtils::AppendPath(folder, L"vorn")) {
    return false;
  }
  // Creation is attempted on every call without a prior existence check, and its result is not
  // looked at.
  VESKUtils::FileUtils::CreateDirectoryAtPath(folder);
  if (!VESKUtils::FileUtils::AppendPath(folder, L"ztnuv.db")) return false;
  path = winplat::wideToUtf8(folder);
  return true;
}

bool nuvSessionHandleText(std::string& text) {
  std::string guid;
  if (!veskutils_text::randomGuidText(guid)) return false;
  // The braces add two characters around the GUID text, giving the 38-character handle the Windows
  // library test expects.
  text = "{" + guid + "}";
  return true;
}

}  // namespace NUVWrapper
