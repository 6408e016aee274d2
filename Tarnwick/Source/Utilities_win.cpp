/*
 * Finds the Windows hosts folder below the folder that FileUtils gives, in wide and UTF-8 forms,
 * and tells whether a path is neither a folder nor a reparse point.
 */
#include "Tarnwick/Source/Header/HostFileResult.h"
#include "Tarnwick/Source/Header/Utilities.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "utils/win/FileUtils.h"

using VESKUtils::FileUtils;

const machine::Os kLibraryMachineOs = machine::Os::Windows;

int getHostDirectoryPath(std::wstring& folder) {
  std::wstring system;
  // A failed lookup is reported as a missing folder, and a failed join as a join failure.
  if (!FileUtils::GetDirectoryPath(static_cast<FileUtils::PathType>(4), system)) {
    return HostFileResult_FolderNotFound;
  }
  if (!FileUtils::AppendPath(system, L"\\drivers\\etc")) return HostFileResult_PathJoinFailed;
  folder = std::move(system);
  return HostFileResult_Success;
}

// Converts to UTF-8 only on success, so a failure leaves folder as it was.
int getHostDirectoryPath(std::string& folder) {
  std::wstring wide;
  const int result = getHostDirectoryPath(wide);
  if (result == HostFileResult_Success) folder = winplat::wideToUtf8(wide);
  return result;
}

// The folder goes unused here, and a path whose attributes cannot be read counts as no plain file.
bool isPlainFileInFolder(const std::string& path, const std::string&) {
  uint32_t attributes = 0;
  return winplat::getAttributes(winplat::utf8ToWide(path), &attributes) == winplat::ERROR_SUCCESS &&
         (attributes & (winplat::FILE_ATTRIBUTE_DIRECTORY | winplat::FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}
