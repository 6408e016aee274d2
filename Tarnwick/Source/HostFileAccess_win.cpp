#include "Tarnwick/Source/Header/HostFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "utils/win/FileUtils.h"

using VESKUtils::FileUtils;

bool hostPathExists(const std::string& path) { return FileUtils::PathExists(winplat::utf8ToWide(path)); }

bool hostPathExists(const std::string& path, bool& isFolder) {
  return FileUtils::PathExists(winplat::utf8ToWide(path), isFolder);
}

bool appendHostPath(std::string& base, const std::string& part) {
  std::wstring joined = winplat::utf8ToWide(base);
  if (!FileUtils::AppendPath(joined, winplat::utf8ToWide(part))) return false;
  base = winplat::wideToUtf8(joined);
  return true;
}

HostFileStream openHostFileForReading(const std::string& path, bool followLink) {
  std::unique_ptr<winplat::FileHandle> handle;
  if (winplat::FileHandle::open(winplat::utf8ToWide(path), winplat::GENERIC_READ, winplat::FILE_SHARE_READ,
                                winplat::Disposition::OpenExisting,
                                followLink ? 0 : winplat::kOpenNoLinks,
                                &handle) != winplat::ERROR_SUCCESS) {
    return nullptr;
  }
  // The stream gets a descriptor of its own; the handle's share claim ends with the read.
  const int descriptor = ::fcntl(handle->descriptor(), F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return nullptr;
  struct stat info {};
  FILE* file = nullptr;
  if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) file = ::fdopen(descriptor, "r");
  if (file == nullptr) ::close(descriptor);
  return HostFileStream(file);
}

const char* refusalToReplace(const std::string& path, const std::string&) {
  uint32_t attributes = 0;
  if (winplat::getAttributes(winplat::utf8ToWide(path), &attributes) != winplat::ERROR_SUCCESS) {
    return "host file could not be examined; it is neither backed up nor rewritten";
  }
  if ((attributes & winplat::FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return "host file is a symbolic link; it is neither backed up nor rewritten through it";
  }
  if ((attributes & winplat::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "host file is not a regular file; it is neither backed up nor rewritten";
  }
  return nullptr;
}

namespace {

// Runs `change` on the hosts file at `hosts` with its read-only attribute cleared (on the
// entry itself, as the attribute would refuse the change), and puts the attribute back when
// `change` fails and the old file stays. One whose attributes cannot be changed (a file with
// another name keeps them) stays as it is, and the change fails.
template <typename Change>
bool changeWritable(const std::wstring& hosts, Change change) {
  uint32_t attributes = 0;
  const bool readOnly = winplat::getAttributes(hosts, &attributes) == winplat::ERROR_SUCCESS &&
                        (attributes & winplat::FILE_ATTRIBUTE_READONLY) != 0 &&
                        (attributes & winplat::FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (readOnly && winplat::setAttributes(hosts, winplat::FILE_ATTRIBUTE_NORMAL) != winplat::ERROR_SUCCESS) {
    return false;
  }
  if (change()) return true;
  // The change has failed, and its caller reports that; an attribute that cannot be put back
  // leaves the old file writable, which is all the change would have left of it.
  if (readOnly) (void)winplat::setAttributes(hosts, attributes);
  return false;
}

}  // namespace

// A read-only hosts file is rewritten too.
bool replaceHostFile(const std::string& path, const std::string& content, void* logger) {
  const std::wstring hosts = winplat::utf8ToWide(path);
  return changeWritable(hosts, [&] { return FileUtils::CreateFileWithContentAtPath(hosts, content, logger); });
}

bool copyHostFile(const std::string& source, const std::string& destination) {
  return FileUtils::CopyFileFromSourceToDestination(winplat::utf8ToWide(source), winplat::utf8ToWide(destination), true);
}

// The restore moves the backup over the hosts file in one step, as the macOS build does:
// deleting the hosts file first would leave the machine without one when the move fails. A
// read-only hosts file is replaced too.
bool renameHostFile(const std::string& source, const std::string& destination) {
  const std::wstring target = winplat::utf8ToWide(destination);
  return changeWritable(target, [&] {
    return winplat::moveFile(winplat::utf8ToWide(source), target,
                             winplat::MOVEFILE_REPLACE_EXISTING | winplat::MOVEFILE_WRITE_THROUGH) ==
           winplat::ERROR_SUCCESS;
  });
}
