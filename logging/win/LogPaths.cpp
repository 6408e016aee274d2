/*
 * Implements the path helpers of the Windows log target on top of winplat primitives. Most helpers
 * build their result in a local string and store it through setIfFits only when its UTF-16 length
 * stays below kMaxPathUnits, so a failure leaves the caller's path untouched. copyName joins the
 * path without its extension, a stamp such as getDatetime's and the extension found by
 * getFileExtension into a copy's name.
 */
#include "logging/win/LogPaths.h"

#include <memory>

#include "platform/win/Environment.h"
#include "platform/win/Files.h"
#include "platform/win/LocalTime.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"

namespace vesk {
inline namespace win {

namespace {

// Strictly below the limit: 259 units fit, 260 fail.
bool fits(const std::wstring& path) { return winplat::utf16Length(path) < kMaxPathUnits; }

bool setIfFits(std::wstring& path, std::wstring result) {
  if (!fits(result)) return false;
  path = std::move(result);
  return true;
}

}  // namespace

bool getTempPath(std::wstring& path) { return setIfFits(path, winplat::tempPath()); }

bool appendPath(std::wstring& path, const std::wstring& part) {
  if (path.empty() || part.empty()) return false;
  return setIfFits(path, winplat::appendPath(path, part));
}

bool changeFileExtension(std::wstring& path, const std::wstring& extension) {
  if (path.empty()) return false;
  // Works on a copy so that a result too long leaves path unchanged.
  std::wstring result = path;
  winplat::renameExtension(&result, extension);
  return setIfFits(path, std::move(result));
}

bool removeLastPathComponent(std::wstring& path) {
  std::wstring result = path;
  // No length check: removing a component only shortens the path; on failure path is left as it
  // was.
  if (!winplat::removeFileSpec(&result)) return false;
  path = std::move(result);
  return true;
}

void removeFileExtension(std::wstring& path) { winplat::removeExtension(&path); }

bool getFileExtension(const std::wstring& path, std::wstring& extension) {
  // Only the last component can hold the extension: a point in a folder name ("C:\Users\a.b")
  // must not send copies into another folder.
  const std::wstring_view name = winplat::findFileName(path);
  // The last point wins: "app.tar.gz" gives ".gz", and a name like ".log" gives the whole name.
  const size_t point = name.rfind(L'.');
  if (point == std::wstring_view::npos) return false;
  extension.assign(name.substr(point));
  return true;
}

bool getFilePathBaseName(const std::wstring& path, std::wstring& name) {
  if (path.empty()) return false;
  // findFileName returns a view into path; assign copies it into name.
  name.assign(winplat::findFileName(path));
  return true;
}

bool pathExists(const std::wstring& path) {
  uint32_t attributes = 0;
  return winplat::getAttributes(path, &attributes) == winplat::ERROR_SUCCESS;
}

bool isFileName(const std::wstring& name) { return !name.empty() && winplat::isFileSpec(name); }

bool getFileSize(const std::wstring& path, std::uint64_t& size) {
  std::unique_ptr<winplat::FileHandle> file;
  // Sharing reading and writing lets the size be read while another handle is still writing the
  // file.
  if (winplat::FileHandle::open(path, winplat::GENERIC_READ,
                                winplat::FILE_SHARE_READ | winplat::FILE_SHARE_WRITE,
                                winplat::Disposition::OpenExisting, winplat::kOpenNoLinks,
                                &file) != winplat::ERROR_SUCCESS) {
    return false;
  }
  return file->size(&size) == winplat::ERROR_SUCCESS;
}

bool getDatetime(std::wstring& text) {
  const winplat::SystemTime now = winplat::localTime();
  // "HH": the 12-hour "hh" gives copies made at 04:00 and 16:00 of one day the same name.
  text = winplat::formatPicture(now, L"M-d-yyyy") + L" " +
         winplat::formatPicture(now, L"HH'-'mm'-'ss");
  return true;
}

bool copyName(const std::wstring& path, const std::wstring& stamp, int counter,
              std::wstring& out) {
  std::wstring extension;
  std::wstring result = path;
  // Example: "C:\Logs\app.log", stamp S, counter 2 gives "C:\Logs\app S (2).log"; a path with no
  // extension is not cut.
  if (getFileExtension(path, extension)) result.resize(path.size() - extension.size());
  result += L' ';
  result += stamp;
  // A counter of 1 or less adds nothing, so the first copy carries just the stamp.
  if (counter > 1) result += L" (" + std::to_wstring(counter) + L")";
  result += extension;
  return setIfFits(out, std::move(result));
}

}  // namespace win
}  // namespace vesk
