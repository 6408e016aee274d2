/*
 * Builds a throwaway machine image in a host folder for tests: a new temporary folder, or a given
 * empty one, laid out as a macOS or Windows machine. Set-up calls add files, folders, links, users
 * and machine.conf entries. Construction lays out the tree, then points MACHINE_IMAGE at the root
 * and reloads the machine config. The destructor restores MACHINE_IMAGE (and MACHINE_CLOCK if
 * setFixedClock changed it), reloads again, and removes the tree unless it is kept. host() maps
 * machine paths to host paths, and inside() also refuses a path that a link leads out of the root.
 * Config entries stay in order in config_, and the whole file is rewritten and reloaded after
 * every change.
 */
#include "testing/ImageBuilder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <stdexcept>

#include "platform/image/HostTree.h"
#include "platform/image/MachineConfig.h"
#include "platform/image/MachineImage.h"
#include "platform/image/UniqueFd.h"
#include "platform/io/WriteAll.h"

namespace testing_support {
namespace {

// Every set-up failure throws a runtime_error carrying the action, the path and the errno text.
[[noreturn]] void setUpFailed(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error("image builder: " + what + " " + path + ": " + std::strerror(error));
}

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Unsets the variable when it had no value before.
void restoreEnvironment(const char* name, const std::optional<std::string>& value) {
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

void makeFolders(const std::string& hostPath, mode_t mode) {
  // Creates each prefix in turn, starting after the leading slash. Only the last folder gets
  // `mode`; the folders above it get 0755, and existing folders keep their mode. For example,
  // "/a/b/c" makes "/a", then "/a/b", then "/a/b/c" with `mode`.
  for (size_t slash = hostPath.find('/', 1); ; slash = hostPath.find('/', slash + 1)) {
    const std::string prefix = hostPath.substr(0, slash);
    if (::mkdir(prefix.c_str(), slash == std::string::npos ? mode : 0755) != 0 && errno != EEXIST) {
      setUpFailed("cannot create folder", prefix, errno);
    }
    if (slash == std::string::npos) break;
  }
}

// A path without '/' gives npos from rfind, so the whole path comes back.
std::string parentOf(const std::string& hostPath) { return hostPath.substr(0, hostPath.rfind('/')); }

void changeOwner(const std::string& hostPath, uid_t uid, gid_t gid) {
  // Without root, ownership is left unchanged and no error is raised.
  if (::geteuid() != 0) return;
  if (::lchown(hostPath.c_str(), uid, gid) != 0) setUpFailed("cannot change the owner of", hostPath, errno);
}

// Recurses only into real folders: lstat keeps a link to a folder from being followed, and lchown
// changes the link itself. A tree that cannot be opened gets only its top changed.
void changeOwnerOfTree(const std::string& hostPath, uid_t uid, gid_t gid) {
  changeOwner(hostPath, uid, gid);
  DIR* directory = ::opendir(hostPath.c_str());
  if (directory == nullptr) return;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name(entry->d_name);
    if (name == "." || name == "..") continue;
    const std::string child = hostPath + "/" + name;
    struct stat info;
    if (::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) changeOwnerOfTree(child, uid, gid);
    else changeOwner(child, uid, gid);
  }
  ::closedir(directory);
}

std::string canonical(const std::string& hostPath) {
  // realpath allocates its result with malloc, hence free. An empty string means the path could
  // not be resolved.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(hostPath.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string temporaryParent() {
  const char* tmpdir = std::getenv("TMPDIR");
  struct stat info;
  // TMPDIR is used only when it is absolute and names an existing folder; otherwise /tmp is used.
  if (tmpdir != nullptr && tmpdir[0] == '/' && ::stat(tmpdir, &info) == 0 && S_ISDIR(info.st_mode)) return tmpdir;
  return "/tmp";
}

}  // namespace

ImageBuilder::ImageBuilder(Os os) : os_(os) {
  // mkdtemp rewrites the trailing Xs in place, so the pattern must be a writable string.
  std::string pattern = temporaryParent() + "/machine-image.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) setUpFailed("cannot create", pattern, errno);
  root_ = pattern;
  populate();
}

ImageBuilder::ImageBuilder(std::string hostFolder, Os os, bool keep) : os_(os), keep_(keep) {
  if (hostFolder.empty() || hostFolder[0] != '/') {
    throw std::runtime_error("image builder: image folder must be an absolute path: " + hostFolder);
  }
  while (hostFolder.size() > 1 && hostFolder.back() == '/') hostFolder.pop_back();
  makeFolders(hostFolder, 0755);
  DIR* directory = ::opendir(hostFolder.c_str());
  if (directory == nullptr) setUpFailed("cannot read", hostFolder, errno);
  bool empty = true;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  }
  ::closedir(directory);
  // Only an empty folder is accepted, because removeImage deletes the whole folder.
  if (!empty) setUpFailed("image folder is not empty:", hostFolder, ENOTEMPTY);
  root_ = std::move(hostFolder);
  populate();
}

void ImageBuilder::populate() {
  // A constructor that throws never reaches the destructor, so a failed layout is removed here
  // before rethrowing.
  try {
    layOutTree();
  } catch (...) {
    if (!keep_) removeImage();
    throw;
  }
  // MACHINE_IMAGE is changed only after layout succeeds, so a failed construction leaves the
  // variable as it was.
  previousImage_ = environmentValue("MACHINE_IMAGE");
  ::setenv("MACHINE_IMAGE", root_.c_str(), 1);
  machine::reloadMachineConfig();
}

void ImageBuilder::layOutTree() {
  // mkdtemp creates the folder with mode 0700; 0755 lets other users into the tree.
  if (::chmod(root_.c_str(), 0755) != 0) setUpFailed("cannot change the mode of", root_, errno);
  makeFolders(root_ + "/.machine", 0755);
  if (os_ == Os::MacOS) {
    for (const char* path : {"/Applications/Utilities", "/Library/Application Support", "/Library/Preferences",
                             "/Library/Logs", "/Library/Caches", "/Library/Fonts", "/Users", "/var/root",
                             "/private/etc", "/Volumes"}) {
      folder(path);
    }
    folder("/Users/Shared", 01777);
    folder("/private/tmp", 01777);
    // The relative targets resolve against the image root where the links sit, so they stay inside
    // the image.
    link("/etc", "private/etc");
    link("/tmp", "private/tmp");
    config_.emplace_back("machine", "os", "macos");
  } else {
    for (const char* path : {"C:\\Windows\\System32", "C:\\Windows\\SysWOW64", "C:\\Windows\\Temp",
                             "C:\\Program Files", "C:\\Program Files (x86)", "C:\\ProgramData",
                             "C:\\Users\\Public"}) {
      folder(path);
    }
    config_.emplace_back("machine", "os", "windows");
  }
  writeConfig();
}

ImageBuilder::~ImageBuilder() {
  restoreEnvironment("MACHINE_IMAGE", previousImage_);
  if (clockChanged_) restoreEnvironment("MACHINE_CLOCK", previousClock_);
  machine::reloadMachineConfig();
  if (!keep_) removeImage();
}

// Removes the tree through a descriptor of its parent folder. A root directly under "/" has its
// slash at 0, so the parent opened is "/" itself.
void ImageBuilder::removeImage() {
  const size_t slash = root_.rfind('/');
  machine::UniqueFd parent(::open(slash == 0 ? "/" : root_.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // Called from the destructor, which must not throw: an image left behind is only told.
  if (!parent.valid() || !machine::removeHostTree(parent.get(), root_.substr(slash + 1))) {
    std::fprintf(stderr, "ImageBuilder: cannot remove the image %s: %s\n", root_.c_str(), std::strerror(errno));
  }
}

std::string ImageBuilder::host(std::string_view machinePath) const {
  // A Windows path such as "C:\Program Files" maps to <root>/drives/c/Program Files. The drive
  // letter is lower-cased, the first three characters are dropped, and both separators split
  // components. Empty and "." components are skipped, while ".." throws so that no path climbs out
  // of the image.
  const bool windows = machine::isWindowsPath(machinePath);
  if (!windows && (machinePath.empty() || machinePath[0] != '/')) {
    throw std::invalid_argument("image builder: not a machine path: " + std::string(machinePath));
  }
  std::string path = root_;
  std::string_view rest = machinePath;
  if (windows) {
    const char letter = machinePath[0];
    path += "/drives/";
    path += static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter + 0x20 : letter);
    rest.remove_prefix(3);
  }
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '/' && !(windows && rest[i] == '\\')) continue;
    const std::string_view component = rest.substr(start, i - start);
    start = i + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      throw std::invalid_argument("image builder: \"..\" in a set-up path: " + std::string(machinePath));
    }
    path += '/';
    path += component;
  }
  return path;
}

std::string ImageBuilder::inside(std::string_view machinePath, bool followLast) const {
  const std::string path = host(machinePath);
  // Only what exists can be a link; the deepest existing entry shows where the path leads.
  std::string probe = followLast ? path : parentOf(path);
  struct stat info;
  while (probe.size() > root_.size() && ::lstat(probe.c_str(), &info) != 0) probe = parentOf(probe);
  const std::string reached = canonical(probe);
  // A link that leads nowhere or loops stops the kernel as well as this check.
  if (reached.empty()) return path;
  const std::string top = canonical(root_);
  // The resolved path must be the root or lie below it. Comparing with top plus "/" keeps a
  // sibling such as "<root>-x" from passing.
  if (reached != top && reached.rfind(top + "/", 0) != 0) {
    throw std::invalid_argument("image builder: a link in the image leads " + std::string(machinePath) +
                                " out of it, to " + reached);
  }
  return path;
}

ImageBuilder& ImageBuilder::addUser(std::string name, uid_t uid, gid_t gid) {
  const bool mac = os_ == Os::MacOS;
  const std::string home = mac ? "/Users/" + name : "C:\\Users\\" + name;
  const char* const macFolders[] = {"Library/Application Support", "Library/Preferences", "Library/Logs",
                                    "Library/Caches", "Desktop", "Documents", "Downloads"};
  const char* const windowsFolders[] = {"AppData/Roaming", "AppData/Local", "AppData/LocalLow",
                                        "Desktop", "Documents", "Downloads"};
  folder(home);
  // Resolved after folder() creates the home, so the link check covers the home itself.
  const std::string hostHome = inside(home, true);
  for (const char* sub : mac ? std::vector<const char*>(std::begin(macFolders), std::end(macFolders))
                             : std::vector<const char*>(std::begin(windowsFolders), std::end(windowsFolders))) {
    makeFolders(hostHome + "/" + sub, 0755);
  }
  // Owns the whole home tree to the user, including anything earlier calls placed there; without
  // root this changes nothing.
  changeOwnerOfTree(hostHome, uid, gid);
  const std::string section = "user " + name;
  setConfig(section, "uid", std::to_string(uid));
  setConfig(section, "gid", std::to_string(gid));
  return setConfig(section, "home", home);
}

ImageBuilder& ImageBuilder::setConsoleUser(std::optional<std::string> name) {
  if (name) return setConfig("machine", "console_user", *name);
  // Clearing removes the entry outright instead of writing an empty value.
  std::erase_if(config_, [](const auto& entry) {
    return std::get<0>(entry) == "machine" && std::get<1>(entry) == "console_user";
  });
  writeConfig();
  return *this;
}

ImageBuilder& ImageBuilder::setConfig(std::string section, std::string key, std::string value) {
  // An existing section and key is updated in place and keeps its position in the file; a new pair
  // is appended through addConfig.
  for (auto& [entrySection, entryKey, entryValue] : config_) {
    if (entrySection == section && entryKey == key) {
      entryValue = std::move(value);
      writeConfig();
      return *this;
    }
  }
  return addConfig(std::move(section), std::move(key), std::move(value));
}

ImageBuilder& ImageBuilder::addConfig(std::string section, std::string key, std::string value) {
  for (const std::string* text : {&section, &key, &value}) {
    // A line break would start another line in the file, which would be read back as a separate
    // key or section.
    if (text->find_first_of("\r\n") != std::string::npos) {
      throw std::invalid_argument("image builder: a line break in a machine.conf entry: " + *text);
    }
  }
  config_.emplace_back(std::move(section), std::move(key), std::move(value));
  writeConfig();
  return *this;
}

ImageBuilder& ImageBuilder::setFixedClock(std::string localTime) {
  // Saves the previous MACHINE_CLOCK only on the first call, so the destructor restores the value
  // from before the builder touched it.
  if (!clockChanged_) {
    previousClock_ = environmentValue("MACHINE_CLOCK");
    clockChanged_ = true;
  }
  ::setenv("MACHINE_CLOCK", localTime.c_str(), 1);
  return *this;
}

ImageBuilder& ImageBuilder::folder(std::string_view machinePath, mode_t mode) {
  // Sets the mode again because mkdir's mode is reduced by the umask and an existing folder keeps
  // its old mode.
  const std::string path = inside(machinePath, true);
  makeFolders(path, mode);
  if (::chmod(path.c_str(), mode) != 0) setUpFailed("cannot change the mode of", path, errno);
  return *this;
}

ImageBuilder& ImageBuilder::file(std::string_view machinePath, std::string_view contents, mode_t mode) {
  const std::string path = inside(machinePath, false);
  makeFolders(parentOf(path), 0755);
  // O_NOFOLLOW makes the open fail on a link in the last component instead of writing where the
  // link leads; fchmod then applies `mode` past the umask.
  machine::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) setUpFailed("cannot write", path, errno);
  if (!fdio::writeAll(fd.get(), contents)) setUpFailed("cannot write", path, errno);
  if (::fchmod(fd.get(), mode) != 0) setUpFailed("cannot change the mode of", path, errno);
  return *this;
}

ImageBuilder& ImageBuilder::copyOf(std::string_view machinePath, const std::string& hostSource, mode_t mode) {
  const std::string path = inside(machinePath, false);
  makeFolders(parentOf(path), 0755);
  std::error_code error;
  // The error_code overload reports failure as a value, so the failure throws like the other
  // set-up failures.
  std::filesystem::copy_file(hostSource, path, std::filesystem::copy_options::overwrite_existing, error);
  if (error) setUpFailed("cannot copy " + hostSource + " to", path, error.value());
  if (::chmod(path.c_str(), mode) != 0) setUpFailed("cannot change the mode of", path, errno);
  return *this;
}

ImageBuilder& ImageBuilder::link(std::string_view machinePath, std::string_view target) {
  const std::string path = inside(machinePath, false);
  makeFolders(parentOf(path), 0755);
  // Stores the target text unchanged; inside() rejects later paths that the link leads out of the
  // image.
  if (::symlink(std::string(target).c_str(), path.c_str()) != 0) setUpFailed("cannot create link", path, errno);
  return *this;
}

ImageBuilder& ImageBuilder::owner(std::string_view machinePath, uid_t uid, gid_t gid) {
  changeOwner(inside(machinePath, false), uid, gid);
  return *this;
}

std::optional<std::string> ImageBuilder::read(std::string_view machinePath) const {
  // Follows a link at the end once it is checked to stay inside. A file that is missing or cannot
  // be opened gives nullopt, while a read error throws.
  const std::string path = inside(machinePath, true);
  machine::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string contents;
  char buffer[8192];
  ssize_t got;
  while ((got = ::read(fd.get(), buffer, sizeof buffer)) > 0) contents.append(buffer, static_cast<size_t>(got));
  if (got < 0) setUpFailed("cannot read", path, errno);
  return contents;
}

bool ImageBuilder::exists(std::string_view machinePath) const {
  struct stat info;
  // Does not follow the last component, so a dangling link still counts as existing.
  return ::lstat(inside(machinePath, false).c_str(), &info) == 0;
}

void ImageBuilder::writeConfig() {
  std::vector<std::string> sections;
  for (const auto& entry : config_) {
    // Sections appear in the order of their first entry, and keys in insertion order. For example,
    // entries (machine, os), (user a, uid), (machine, console_user) give [machine] with os and
    // console_user, an empty line, then [user a].
    if (std::find(sections.begin(), sections.end(), std::get<0>(entry)) == sections.end()) {
      sections.push_back(std::get<0>(entry));
    }
  }
  std::string text;
  for (const std::string& section : sections) {
    if (!text.empty()) text += '\n';
    text += "[" + section + "]\n";
    for (const auto& [entrySection, key, value] : config_) {
      if (entrySection == section) text += key + " = " + value + "\n";
    }
  }
  const std::string path = root_ + "/.machine/machine.conf";
  machine::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  // A short write counts as a failure. The config is then reloaded so the code under test sees
  // each change at once.
  if (!fd.valid() || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    setUpFailed("cannot write", path, errno);
  }
  machine::reloadMachineConfig();
}

std::string hostFileBytes(const std::string& hostPath) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(hostPath, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace testing_support
