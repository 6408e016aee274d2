#include "macapp/cleanuplist/OwnedFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "platform/image/MachineFs.h"
#include "platform/image/RegularFileOpen.h"
#include "platform/image/UniqueFd.h"
#include "platform/path/LexicalPath.h"

namespace {

// The folder of `path`, opened without following a link in its own place (links on the way to
// it are the system's, such as "/tmp").
machine::UniqueFd openFolderOf(std::string_view path, struct stat* status) {
  const std::string folder = lexical::parentPath(path);
  machine::UniqueFd fd(machine::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0,
                                     machine::noFollow(lexical::parentPath(folder))));
  if (fd.valid() && ::fstat(fd.get(), status) != 0) fd.reset();
  return fd;
}

bool fail(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what + ": " + std::strerror(errno);
  return false;
}

using Stream = std::unique_ptr<FILE, int (*)(FILE*)>;

// Takes the descriptor over (closed also when no stream can be made).
Stream streamOf(machine::UniqueFd fd) {
  FILE* stream = ::fdopen(fd.get(), "w");
  if (stream != nullptr) static_cast<void>(fd.release());  // the stream owns the descriptor now
  return Stream(stream, &std::fclose);
}

}  // namespace

namespace krvt {

bool writeFileOwnedLikeFolder(std::string_view path, std::string_view bytes, std::string* error) {
  const std::string name = lexical::lastPathComponent(path);
  if (!lexical::isAbsolutePath(path) || !lexical::isSingleComponent(name)) {
    errno = EINVAL;
    return fail(error, "not a file path");
  }
  struct stat folderStatus {};
  const machine::UniqueFd folder = openFolderOf(path, &folderStatus);
  if (!folder.valid()) return fail(error, "cannot open the folder " + lexical::parentPath(path));

  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string temporary;
  machine::UniqueFd file;
  for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temporary = "." + name + "." + std::to_string(random() % 1000000000000ULL);
    file.reset(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid() && errno != EEXIST) break;
  }
  if (!file.valid()) return fail(error, "cannot create a temporary file in " + lexical::parentPath(path));

  const Stream stream = streamOf(std::move(file));
  const int fd = stream ? ::fileno(stream.get()) : -1;
  const bool complete = stream && std::fwrite(bytes.data(), 1, bytes.size(), stream.get()) == bytes.size() &&
                        std::fflush(stream.get()) == 0 && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  if (!complete) {
    const int saved = errno;
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    errno = saved;
    return fail(error, "cannot write " + std::string(path));
  }
  // Handing the file to the folder's owner may fail without root rights; the list is still
  // written, as it would be by a user who writes into a folder of their own.
  static_cast<void>(::fchown(fd, folderStatus.st_uid, folderStatus.st_gid));
  if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
    const int saved = errno;
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    errno = saved;
    return fail(error, "cannot replace " + std::string(path));
  }
  ::fsync(folder.get());
  return true;
}

}  // namespace krvt

bool chownToParentOwner(std::string_view path) {
  const std::string name = lexical::lastPathComponent(path);
  if (!lexical::isAbsolutePath(path) || !lexical::isSingleComponent(name)) return false;
  struct stat folderStatus {};
  const machine::UniqueFd folder = openFolderOf(path, &folderStatus);
  if (!folder.valid()) return false;
  const machine::UniqueFd file = machine::openRegularFileAt(folder.get(), name.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat fileStatus {};
  if (!file.valid() || ::fstat(file.get(), &fileStatus) != 0) return false;
  // Another hard link could be a file the user has no right to, such as a system file.
  if (fileStatus.st_nlink != 1) return false;
  return ::fchown(file.get(), folderStatus.st_uid, folderStatus.st_gid) == 0;
}
