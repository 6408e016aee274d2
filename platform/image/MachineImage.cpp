#include "platform/image/MachineImage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/image/ImageState.h"

namespace machine {
namespace {

thread_local std::string lastErrorText;

}  // namespace

std::optional<std::string> imageRoot() {
  const char* value = std::getenv("MACHINE_IMAGE");
  if (value == nullptr || value[0] != '/') return std::nullopt;
  struct stat info;
  if (::stat(value, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  // The host's own root playing the machine would hand the whole host to a cleaner run as root.
  struct stat hostRoot;
  if (::stat("/", &hostRoot) != 0 || (info.st_dev == hostRoot.st_dev && info.st_ino == hostRoot.st_ino)) {
    return std::nullopt;
  }
  std::string root(value);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

bool requireImage(std::string_view program) {
  if (imageRoot()) return true;
  std::string line(program);
  line += ": MACHINE_IMAGE is not set to a machine image folder; refusing to touch this machine\n";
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

UniqueFd openImageRoot() {
  const std::optional<std::string> root = imageRoot();
  if (!root) {
    errno = kNoImage;
    return UniqueFd();
  }
  return UniqueFd(::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd openStateFile(const char* name, int flags, mode_t mode) {
  UniqueFd root = openImageRoot();
  if (!root.valid()) return UniqueFd();
  if ((flags & O_CREAT) != 0 && ::mkdirat(root.get(), ".machine", 0755) != 0 && errno != EEXIST) {
    return UniqueFd();
  }
  UniqueFd folder(::openat(root.get(), ".machine", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return UniqueFd();
  return UniqueFd(::openat(folder.get(), name, flags | O_NOFOLLOW | O_CLOEXEC, mode));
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
