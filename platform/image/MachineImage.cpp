#include "platform/image/MachineImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/image/ImageState.h"
#include "platform/image/MachineConfig.h"

namespace machine {
namespace {

thread_local std::string lastErrorText;

// The folder MACHINE_IMAGE names, opened, with its host path in *path when given; invalid
// when it names no image. The checks are made on the opened folder, so that what is checked
// is what the caller then uses.
UniqueFd openNamedImage(std::string* path) {
  const char* value = std::getenv("MACHINE_IMAGE");
  if (value == nullptr || value[0] != '/') return UniqueFd();
  UniqueFd folder(::open(value, O_PATH | O_DIRECTORY | O_CLOEXEC));
  // The host's own root playing the machine would hand the whole host to a cleaner run as root.
  if (!folder.valid() || isHostRoot(folder.get())) return UniqueFd();
  if (path != nullptr) {
    *path = value;
    while (path->size() > 1 && path->back() == '/') path->pop_back();
  }
  return folder;
}

}  // namespace

std::optional<std::string> imageRoot() {
  const int saved = errno;
  std::string root;
  const bool named = openNamedImage(&root).valid();
  errno = saved;
  if (!named) return std::nullopt;
  return root;
}

bool requireImage(std::string_view program) {
  std::string line(program);
  if (!imageRoot()) {
    line += ": MACHINE_IMAGE is not set to a machine image folder";
  } else if (const std::string problem = machineConfigError(); !problem.empty()) {
    // Defaults standing in for a configuration that says otherwise could name the wrong user
    // or miss a file in use.
    line += ": " + problem;
  } else {
    return true;
  }
  line += "; refusing to touch this machine\n";
  std::fputs(line.c_str(), stderr);
  return false;
}

bool isWindowsPath(std::string_view machinePath) {
  if (machinePath.size() < 3) return false;
  const char letter = machinePath[0];
  const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  return isLetter && machinePath[1] == ':' && (machinePath[2] == '\\' || machinePath[2] == '/');
}

std::string stateFolder() {
  const std::optional<std::string> root = imageRoot();
  return root ? *root + "/.machine" : std::string();
}

std::string describeError(int error) {
  if (error == kOutsideImage) return "leaves the machine image";
  if (error == kNoImage) return "MACHINE_IMAGE is not set to a machine image folder";
  const char* text = strerrordesc_np(error);
  return text != nullptr ? text : "error " + std::to_string(error);
}

const std::string& lastError() { return lastErrorText; }

void setLastError(std::string message) { lastErrorText = std::move(message); }

bool isHostRoot(int fd) {
  struct stat folder;
  struct stat hostRoot;
  if (::fstat(fd, &folder) != 0 || ::stat("/", &hostRoot) != 0) return true;
  return folder.st_dev == hostRoot.st_dev && folder.st_ino == hostRoot.st_ino;
}

UniqueFd openImageRoot() {
  UniqueFd root = openNamedImage(nullptr);
  if (!root.valid()) errno = kNoImage;
  return root;
}

UniqueFd openStateFile(const char* name, int flags, mode_t mode) {
  UniqueFd root = openImageRoot();
  if (!root.valid()) return UniqueFd();
  if ((flags & O_CREAT) != 0 && ::mkdirat(root.get(), ".machine", 0755) != 0 && errno != EEXIST) {
    return UniqueFd();
  }
  UniqueFd folder(::openat(root.get(), ".machine", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return UniqueFd();
  // Without O_NONBLOCK a FIFO in place of the file would hold the open until a peer came.
  UniqueFd fd(::openat(folder.get(), name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd.valid()) return UniqueFd();
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return UniqueFd();
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) return UniqueFd();
  return fd;
}

std::optional<std::string> readAll(int fd) {
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return contents;
    contents.append(buffer, static_cast<size_t>(got));
  }
}

std::optional<std::string> readLinkAt(int dirFd, const char* name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(dirFd, name, target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

int fail(std::string_view operation, std::string_view path, int error, std::string_view detail) {
  std::string message(operation);
  message += ' ';
  message += path;
  message += ": ";
  message += detail.empty() ? describeError(error) : std::string(detail);
  lastErrorText = std::move(message);
  errno = error;
  return -1;
}

}  // namespace machine
