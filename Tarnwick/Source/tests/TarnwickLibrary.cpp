/*
 * Loads the built host-file library from its bundle path, binds its four exports by name to typed
 * function pointers that the wrappers call, and unloads it on destruction. It also tells whether
 * the library is mapped and builds test images with a console user and an optional hosts file.
 */
#include "Tarnwick/Source/tests/TarnwickLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

#include "testing/ProcessRunner.h"

namespace tarnwick_testing {
namespace {

template <typename Function>
Function lookUp(void* handle, const char* name) {
  void* address = ::dlsym(handle, name);
  // A missing export throws with its name rather than leaving a null pointer to call.
  if (address == nullptr) throw std::runtime_error(std::string("missing function ") + name);
  return reinterpret_cast<Function>(address);
}

}  // namespace

std::string libraryPath() {
  return testing_support::buildPath(
      "Korvo Skyvault Cleaner Tool.app/Contents/dylibs/Tarnwick.dylib");
}

TarnwickLibrary::TarnwickLibrary() {
  handle_ = ::dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
  // A throwing constructor runs no destructor, so a failed lookup must close the handle here
  // before rethrowing.
  try {
    cleanHostFile_ = lookUp<int (*)(int*)>(handle_, "Korvo_Tarnwick_CleanHostFile");
    cleanHostFileForDomains_ = lookUp<int (*)(const char* const*, int*)>(
        handle_, "Korvo_Tarnwick_CleanHostFileForDomains");
    cleanUpRequired_ = lookUp<int (*)(int*)>(handle_, "Korvo_Tarnwick_CleanUpRequired");
    revertHostFile_ = lookUp<int (*)()>(handle_, "Korvo_Tarnwick_RevertHostFile");
  } catch (...) {
    ::dlclose(handle_);
    throw;
  }
}

TarnwickLibrary::~TarnwickLibrary() { ::dlclose(handle_); }

void* TarnwickLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

bool libraryIsLoaded() {
  // RTLD_NOLOAD gives a handle only when the library is already mapped, loading nothing; that
  // extra reference is dropped at once.
  void* handle = ::dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

HostsImage::HostsImage(std::optional<std::string_view> hosts) {
  builder_.addUser("alice", 501, 20).setConsoleUser("alice");
  if (hosts) builder_.file(kHostsPath, *hosts);
}

}  // namespace tarnwick_testing
