/*
 * File-name and file-content helpers for log files: splitting and joining extensions, stamping a
 * name with the current date and time, reading a size, copying one file's bytes into another, and
 * renaming. Each path reaches the file system through the machine layer with the caller's resolve
 * rule, and the opens add O_NOFOLLOW, so a link as the final component is not opened.
 * appendTimeStampToFile builds on the extension helpers, putting the stamp between the name and
 * its extension.
 */
#include "logging/LogFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "logging/LogTime.h"
#include "platform/io/WriteAll.h"

namespace vesk {

namespace {

// Finds the last dot of the final path component. For "/var/log/app.log" the slash is at 8, the
// name starts at 9, and the point at 12 is returned; for "/var/.hidden" the point equals the name
// start, so there is no extension, and a dot in a folder name never counts.
std::string::size_type extensionStart(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string::size_type point = path.rfind('.');
  if (point == std::string::npos || point <= nameStart) return std::string::npos;
  return point;
}

}  // namespace

int openRegularFileForWriting(const std::string& path, int extraFlags, mode_t mode,
                              const machine::Resolve& how) {
  return machine::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | extraFlags, mode, how);
}

bool getFileSize(const std::string& path, long long& size, const machine::Resolve& how) {
  struct stat attributes;
  if (machine::stat(path, &attributes, how) != 0) return false;
  // A link at the path gives false, and size is set only on success.
  if (S_ISLNK(attributes.st_mode)) return false;
  size = static_cast<long long>(attributes.st_size);
  return true;
}

bool getFileExtension(const std::string& path, std::string& extension) {
  const std::string::size_type point = extensionStart(path);
  if (point == std::string::npos) return false;
  // The extension is returned without its dot.
  extension = path.substr(point + 1);
  return true;
}

bool removeFileExtension(std::string& path) {
  const std::string::size_type point = extensionStart(path);
  if (point == std::string::npos) return false;
  path.erase(point);
  return true;
}

bool addFileExtension(std::string& path, const std::string& extension) {
  // An empty path or extension is refused, since the result would end or begin with a bare dot.
  if (path.empty() || extension.empty()) return false;
  path += '.';
  path += extension;
  return true;
}

bool appendTimeStampToFile(std::string& path) {
  // A path ending in a slash names no file; path is replaced only once a stamp was obtained. With
  // stamp S, "app.log" becomes "app S.log", and "app" becomes "app S".
  if (path.empty() || path.back() == '/') return false;
  std::string stamp;
  if (!getDatetime(stamp)) return false;
  std::string extension;
  const bool hasExtension = getFileExtension(path, extension);
  std::string stamped = path;
  if (hasExtension) removeFileExtension(stamped);
  stamped += ' ';
  stamped += stamp;
  if (hasExtension) addFileExtension(stamped, extension);
  path = std::move(stamped);
  return true;
}

bool copyContentOfFileToFile(const std::string& from, const std::string& to,
                             const machine::Resolve& how) {
  const int source = machine::open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0, how);
  if (source < 0) return false;
  const int destination = openRegularFileForWriting(to, O_CREAT, 0666, how);
  if (destination < 0) {
    ::close(source);
    return false;
  }
  // Emptied through the descriptor just checked, never by a second lookup of the name.
  bool copied = ::ftruncate(destination, 0) == 0;
  char chunk[4096];
  // Reads until end of file, retrying reads cut short by a signal; any other read error or a
  // failed write ends the copy with false.
  while (copied) {
    const ssize_t got = ::read(source, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      copied = false;
    } else if (got == 0) {
      break;
    } else {
      copied = fdio::writeAll(destination, std::string_view(chunk, static_cast<size_t>(got)));
    }
  }
  ::close(source);
  // A failing close of the destination also counts as failure, since written data may not have
  // reached the file.
  if (::close(destination) != 0) copied = false;
  return copied;
}

bool renamePathToPath(const std::string& from, const std::string& to,
                      const machine::Resolve& how) {
  // True only when the machine rename returns 0.
  return machine::rename(from, to, how) == 0;
}

}  // namespace vesk
