/*
 * Implements BundleLibrary: the constructor either loads the library and sets handle_, or leaves
 * it null and sets error_; symbol() works only on a loaded library.
 */
#include "macapp/engine/family/BundleLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/image/UniqueFd.h"
#include "platform/path/LexicalPath.h"

namespace krvt {
namespace {

// Owned by root or by `bundleOwner`, and writable by neither group nor others.
std::optional<std::string> unsafeBecause(const struct stat& status, uid_t bundleOwner) {
  // A file owned by root or by the bundle's owner passes; mode 0664 then fails on the group write
  // bit, and 0644 passes.
  if (status.st_uid != 0 && status.st_uid != bundleOwner) return "owned by another user";
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by group or others";
  return std::nullopt;
}

std::string trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

BundleLibrary::BundleLibrary(std::string_view bundlePath, std::string_view libraryPath) {
  const std::string bundle = trimmed(bundlePath);
  const std::string library = trimmed(libraryPath);
  // The slash is appended before the prefix test, so "/A.app2/lib" is not taken to lie below
  // "/A.app".
  if (bundle.empty() || !library.starts_with(bundle + "/")) {
    error_ = "refused: " + library + " lies outside the bundle";
    return;
  }
  // Every open below uses this same rule, which is rooted at the bundle.
  const machine::Resolve how = machine::noFollow(bundle);
  machine::UniqueFd bundleFd(machine::open(bundle, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, how));
  struct stat bundleStatus {};
  if (!bundleFd.valid() || ::fstat(bundleFd.get(), &bundleStatus) != 0) {
    error_ = "refused: cannot open the bundle " + bundle + ": " + std::strerror(errno);
    return;
  }
  // Only a regular file opens, and a pipe at the name does not hold the open.
  machine::UniqueFd file(machine::open(library, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0, how));
  if (!file.valid()) {
    error_ = "refused: " + machine::lastError();
    return;
  }
  struct stat fileStatus {};
  if (::fstat(file.get(), &fileStatus) != 0) {
    error_ = library + ": " + std::strerror(errno);
    return;
  }
  if (const std::optional<std::string> why = unsafeBecause(fileStatus, bundleStatus.st_uid)) {
    error_ = "refused: " + library + " is " + *why;
    return;
  }
  // Checks each parent from the library's folder upwards: for "/A.app/Contents/lib.dylib" that is
  // "/A.app/Contents", then "/A.app".
  for (std::string folder = lexical::parentPath(library);; folder = lexical::parentPath(folder)) {
    machine::UniqueFd folderFd(machine::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, how));
    struct stat folderStatus {};
    if (!folderFd.valid() || ::fstat(folderFd.get(), &folderStatus) != 0) {
      error_ = "refused: cannot open " + folder + ": " + std::strerror(errno);
      return;
    }
    if (const std::optional<std::string> why = unsafeBecause(folderStatus, bundleStatus.st_uid)) {
      error_ = "refused: " + folder + " is " + *why;
      return;
    }
    // The bundle folder is checked before the loop stops.
    if (folder == bundle) break;
  }
  // The loader gets a path built from the number of the descriptor that was checked, not the
  // library's name.
  const std::string descriptorPath = "/proc/self/fd/" + std::to_string(file.get());
  handle_ = ::dlopen(descriptorPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  // On failure handle_ stays null, so loaded() is false.
  if (handle_ == nullptr) {
    const char* text = ::dlerror();
    error_ = text != nullptr ? text : "the library could not be loaded";
  }
}

BundleLibrary::~BundleLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* BundleLibrary::symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  ::dlerror();
  // The dlerror call just before this clears any earlier text, so text read after a null address
  // belongs to this lookup.
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) {
    const char* text = ::dlerror();
    error_ = text != nullptr ? text : std::string("undefined symbol: ") + name;
  }
  return address;
}

}  // namespace krvt
