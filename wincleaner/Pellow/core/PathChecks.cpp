/*
 * Answers what is at a Windows path. Most questions read attributes through winplat::getAttributes
 * on the wide form of the path, while entryIdentity maps to a machine path and reads lstat without
 * following links, giving a device and inode pair.
 */
#include "wincleaner/Pellow/core/PathChecks.h"

#include <sys/stat.h>

#include <cstdint>

#include "platform/image/MachineFs.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"

namespace pellow {
namespace {

bool attributesOf(const std::string& path, std::uint32_t* attributes) {
  return winplat::getAttributes(winplat::utf8ToWide(path), attributes) == winplat::ERROR_SUCCESS;
}

}  // namespace

bool pathExists(const std::string& path) {
  std::uint32_t attributes = 0;
  // Any failure, access denied included, counts as absent here.
  return attributesOf(path, &attributes);
}

PathLookup lookUpPath(const std::string& path) {
  std::uint32_t attributes = 0;
  switch (winplat::getAttributes(winplat::utf8ToWide(path), &attributes)) {
    case winplat::ERROR_SUCCESS: return PathLookup::Present;
    case winplat::ERROR_FILE_NOT_FOUND:
    case winplat::ERROR_PATH_NOT_FOUND: return PathLookup::Missing;
    // Any status other than success or the two not-found codes, such as access denied, gives
    // Failed.
    default: return PathLookup::Failed;
  }
}

std::optional<winplat::FileId> entryIdentity(const std::string& path) {
  std::string machinePath;
  if (winplat::toMachinePath(winplat::utf8ToWide(path), &machinePath) != 0) return std::nullopt;
  struct stat facts {};
  if (machine::lstat(machinePath, &facts, machine::noFollow()) != 0) return std::nullopt;
  // Device and inode together; the same pair for two paths means one entry.
  return winplat::FileId{static_cast<uint64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino)};
}

bool isFile(const std::string& path) {
  std::uint32_t attributes = 0;
  return attributesOf(path, &attributes) && (attributes & winplat::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isFolder(const std::string& path) {
  std::uint32_t attributes = 0;
  return attributesOf(path, &attributes) && (attributes & winplat::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace pellow
