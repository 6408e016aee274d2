#include "platform/image/MachineImage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/image/ImageState.h"
#include "platform/image/MachineConfig.h"
#include "platform/image/RegularFileOpen.h"

namespace machine {
namespace {

thread_local std::string lastErrorText;

// The image root as last opened, for the value of MACHINE_IMAGE it was opened for.
struct OpenedRoot {
  std::mutex mutex;
  std::string value;
  std::string path;
  std::shared_ptr<const UniqueFd> fd;  // shared with resolutions under way
};

[[nodiscard]] OpenedRoot& openedRoot() {
  static OpenedRoot instance;
  return instance;
}

// Opens the folder `path` names a component at a time from the host's root, never following
// a link, so that what is checked is what is then used. Refuses a link anywhere on the way,
// and a folder on the way (or the image itself) that others than its owner may write unless
// it is sticky: whoever may write there could put a link in place of the next component and
// send a cleaner running as root to the host.
[[nodiscard]] UniqueFd openImagePath(const std::string& path, std::string* problem) {
  constexpr int kFolder = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  std::string walked;
  const auto shared = [&](int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0) {
      return false;
    }
    *problem = (walked.empty() ? std::string("/") : walked) + " may be written by others than its owner";
    return true;
  };
  UniqueFd folder(::open("/", kFolder));
  if (!folder.valid() || shared(folder.get())) return UniqueFd();
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    walked += "/" + name;
    if (name == "..") {
      *problem = "climbs with \"..\"";
      return UniqueFd();
    }
    struct stat info;
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      *problem = walked + " is a symbolic link";
      return UniqueFd();
    }
    folder.reset(::openat(folder.get(), name.c_str(), kFolder));
    if (!folder.valid()) {
      *problem = walked + (errno == ENOENT ? " does not exist" : errno == ENOTDIR ? " is not a folder"
                                                                                   : ": " + describeError(errno));
      return UniqueFd();
    }
    if (shared(folder.get())) return UniqueFd();
  }
  return folder;
}

// Whether MACHINE_IMAGE names an image, with its host path in *path and a descriptor of its
// folder in *fd when given; the reason in *problem when it names none and there is one. The
// folder is opened when first used and again only when MACHINE_IMAGE changes (or the folder
// was removed, looked at unless `recheck` is false): a link flipped on the way to it afterwards
// does not move the image.
[[nodiscard]] bool findNamedImage(std::string* path, std::string* problem = nullptr,
                                  std::shared_ptr<const UniqueFd>* fd = nullptr, bool recheck = true) {
  const char* value = std::getenv("MACHINE_IMAGE");
  if (value == nullptr || value[0] == '\0') return false;
  if (value[0] != '/') {
    // Relative to whichever folder the program was started in: not one machine.
    if (problem != nullptr) *problem = "MACHINE_IMAGE " + std::string(value) + ": a relative path; it must be absolute";
    return false;
  }
  OpenedRoot& root = openedRoot();
  std::lock_guard lock(root.mutex);
  struct stat info;
  const bool current =
      root.fd && root.value == value && (!recheck || (::fstat(root.fd->get(), &info) == 0 && info.st_nlink > 0));
  if (!current) {
    root.fd.reset();
    root.value = value;
    root.path = value;
    while (root.path.size() > 1 && root.path.back() == '/') root.path.pop_back();
    std::string reason;
    UniqueFd folder = openImagePath(root.path, &reason);
    // The host's own root playing the machine would hand the whole host to a cleaner run as root.
    if (folder.valid() && isHostRoot(folder.get())) {
      folder.reset();
      reason = "the host's own root folder";
    }
    if (!folder.valid()) {
      if (problem != nullptr && !reason.empty()) *problem = "MACHINE_IMAGE " + root.path + ": " + reason;
      return false;
    }
    root.fd = std::make_shared<const UniqueFd>(std::move(folder));
  }
  if (path != nullptr) *path = root.path;
  if (fd != nullptr) *fd = root.fd;
  return true;
}

// The host folder of the named image, errno kept as it was.
[[nodiscard]] std::optional<std::string> namedImageRoot(bool recheck) {
  const int saved = errno;
  std::string root;
  const bool named = findNamedImage(&root, nullptr, nullptr, recheck);
  errno = saved;
  if (!named) return std::nullopt;
  return root;
}

// The named image's root descriptor; null with errno kNoImage when there is none.
[[nodiscard]] std::shared_ptr<const UniqueFd> namedImageFd(bool recheck) {
  std::shared_ptr<const UniqueFd> root;
  if (!findNamedImage(nullptr, nullptr, &root, recheck)) {
    errno = kNoImage;
    return nullptr;
  }
  return root;
}

// Why MACHINE_IMAGE names no image a program built for `os` may act on; empty when it names one.
[[nodiscard]] std::string imageProblem(Os os) {
  std::string root;
  std::string problem;
  if (!findNamedImage(&root, &problem)) return problem.empty() ? describeError(kNoImage) : problem;
  // Any folder would otherwise pass for a machine with every default, the wrong kind included.
  if (!openStateFile("machine.conf", O_RDONLY, 0).valid() && errno == ENOENT) {
    return "MACHINE_IMAGE " + root + ": it has no .machine/machine.conf, so it is no machine image";
  }
  // Defaults standing in for a configuration that says otherwise could name the wrong user or
  // miss a file in use.
  if (std::string error = machineConfigError(); !error.empty()) return error;
  const bool windows = machineConfig().os == "windows";
  if (windows != (os == Os::Windows)) {
    return "MACHINE_IMAGE " + root + ": an image of a " + (windows ? "Windows" : "macOS") +
           " machine (the os of its .machine/machine.conf), and this program works on " +
           (windows ? "macOS" : "Windows") + " machines";
  }
  return {};
}

}  // namespace

std::optional<std::string> imageRoot() { return namedImageRoot(true); }

std::optional<std::string> imageRootInUse() { return namedImageRoot(false); }

bool requireImage(std::string_view program, Os os) {
  const int saved = errno;
  const std::string problem = imageProblem(os);
  errno = saved;
  if (problem.empty()) return true;
  const std::string line = std::string(program) + ": " + problem + "; refusing to touch this machine\n";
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

std::shared_ptr<const UniqueFd> sharedImageRoot() { return namedImageFd(true); }

std::shared_ptr<const UniqueFd> lastOpenedImageRoot() { return namedImageFd(false); }

UniqueFd openImageRoot() {
  const std::shared_ptr<const UniqueFd> root = sharedImageRoot();
  if (root == nullptr) return UniqueFd();
  return UniqueFd(::fcntl(root->get(), F_DUPFD_CLOEXEC, 0));
}

UniqueFd openStateFile(const char* name, int flags, mode_t mode) {
  UniqueFd root = openImageRoot();
  if (!root.valid()) return UniqueFd();
  if ((flags & O_CREAT) != 0 && ::mkdirat(root.get(), ".machine", 0755) != 0 && errno != EEXIST) {
    return UniqueFd();
  }
  UniqueFd folder(::openat(root.get(), ".machine", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return UniqueFd();
  UniqueFd fd = openRegularFileAt(folder.get(), name, flags | O_CLOEXEC, mode);
  // The state's readers tell a folder in a file's place as they tell any other entry that is
  // no regular file.
  if (!fd.valid() && errno == EISDIR) errno = EINVAL;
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

std::optional<std::vector<std::string>> readFolderNames(UniqueFd folderFd, bool imageTop) {
  DIR* directory = folderFd.valid() ? ::fdopendir(folderFd.get()) : nullptr;
  if (directory == nullptr) return std::nullopt;
  (void)folderFd.release();  // the stream owns the descriptor now
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != ".." && !(imageTop && name == ".machine")) names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(directory);
  if (error != 0) {
    errno = error;
    return std::nullopt;
  }
  return names;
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
