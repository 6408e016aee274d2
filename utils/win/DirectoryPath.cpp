/*
 * Resolves a numbered directory type to a Windows path for FileUtils::GetDirectoryPath. Values 0
 * to 13 index a table of shell folders, and a few values read the temporary folder or the running
 * program. Higher values are built by appending fixed suffixes to other values, which lookUp
 * resolves by calling itself. Every lookup writes its result only after it has succeeded, so a
 * failure leaves the caller's string as it was.
 */
#include "platform/win/Environment.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "utils/win/FileUtils.h"

namespace VESKUtils {
inline namespace win {

namespace {

constexpr size_t kMaxPathUnits = 260;

// The shell folder of values 0 to 13, in order.
constexpr int kShellFolders[] = {
    winplat::CSIDL_PROGRAM_FILES,         winplat::CSIDL_PROGRAM_FILESX86,
    winplat::CSIDL_PROGRAM_FILES_COMMON,  winplat::CSIDL_PROGRAM_FILES_COMMONX86,
    winplat::CSIDL_SYSTEM,                winplat::CSIDL_SYSTEMX86,
    winplat::CSIDL_FONTS,                 winplat::CSIDL_COMMON_PROGRAMS,
    winplat::CSIDL_PROFILE,               winplat::CSIDL_PERSONAL,
    winplat::CSIDL_APPDATA,               winplat::CSIDL_LOCAL_APPDATA,
    winplat::CSIDL_COMMON_APPDATA,        winplat::CSIDL_COMMON_DOCUMENTS,
};

// An empty folder path counts as a failure, like an error status, so no caller builds a path on an
// empty base.
bool shellFolder(int csidl, std::wstring& out) {
  std::wstring path;
  if (winplat::shellFolderPath(csidl, &path) != winplat::ERROR_SUCCESS || path.empty()) {
    return false;
  }
  out = std::move(path);
  return true;
}

// A special folder read into a 260-unit buffer, then `suffix`.
bool specialFolder(int csidl, const wchar_t* suffix, std::wstring& out) {
  std::wstring path;
  // Paths of 260 UTF-16 units or more are refused before the suffix is added.
  if (!shellFolder(csidl, path) || winplat::utf16Length(path) >= kMaxPathUnits) return false;
  winplat::removeBackslash(&path);
  out = path + suffix;
  return true;
}

bool lookUp(int type, std::wstring& out) {
  std::wstring base;
  switch (type) {
    case 14:
      out = winplat::tempPath();
      return true;
    case 15:
    case 16: {
      std::wstring program;
      if (winplat::moduleFileName(&program) != winplat::ERROR_SUCCESS ||
          winplat::utf16Length(program) >= kMaxPathUnits) {
        return false;
      }
      // Value 16 drops the program's file name, so a program at C:\App\tool.exe gives C:\App.
      if (type == 16 && !winplat::removeFileSpec(&program)) return false;
      out = std::move(program);
      return true;
    }
    case 17: return specialFolder(winplat::CSIDL_PROGRAM_FILES_COMMON, L"\\Korvo", out);
    case 18: return specialFolder(winplat::CSIDL_LOCAL_APPDATA, L"\\Korvo", out);
    case 19:
      // Without the common application-data folder, "\Korvo" alone would name a folder at
      // the root of whatever drive is current.
      if (!lookUp(12, base)) return false;
      out = base + L"\\Korvo";
      return true;
    case 29: return specialFolder(winplat::CSIDL_PROGRAM_FILES, L"\\Korvo\\Korvo Skyvault", out);
  }
  struct Derived {
    int type, base;
    const wchar_t* suffix;
  };
  static constexpr Derived kDerived[] = {
      {20, 17, L"\\VESK"},
      {21, 18, L"\\VESK"},
      {22, 19, L"\\VESK"},
      {23, 17, L"\\VESK\\Tollin"},
      {24, 17, L"\\VESK\\Tollin"},
      {25, 18, L"\\VESK\\Tollin"},
      {26, 17, L"\\KorvoApplicationManager\\YAVRefs"},
      {27, 17, L"\\ZULRefs"},
      {28, 17, L"\\Korvo Desktop Common"},
  };
  // A derived value resolves its base first, so 22 goes through 19 and then 12; a failure anywhere
  // along that chain fails the whole value.
  for (const Derived& derived : kDerived) {
    if (derived.type != type) continue;
    if (!lookUp(derived.base, base)) return false;
    out = base + derived.suffix;
    return true;
  }
  // The range check keeps kShellFolders from being indexed out of bounds; -1 or 30 gives false
  // here.
  if (type < 0 || type > 13) return false;
  if (!shellFolder(kShellFolders[type], base)) return false;
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  out = std::move(base);
  return true;
}

}  // namespace

bool FileUtils::GetDirectoryPath(PathType type, std::wstring& out, void*) {
  std::wstring path;
  if (!lookUp(static_cast<int>(type), path)) return false;
  out = std::move(path);
  return true;
}

}  // namespace win
}  // namespace VESKUtils
