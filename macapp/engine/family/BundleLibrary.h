// A library of the application's bundle loaded at run time. The application runs as root, so
// a library that anyone but root (or the bundle's owner) could have replaced would run with
// root's rights: the file is opened once without following any link below the bundle, its
// owner and write bits are checked on that descriptor, every folder between it and the bundle
// (the bundle folder included) is checked the same way, and the loader is handed that very
// descriptor, so the file checked is the file loaded.
//
// Not copyable; the library is unloaded when the object goes away. Main thread only (the
// loader's error text belongs to the thread).
#pragma once

#include <string>
#include <string_view>

namespace krvt {

class BundleLibrary {
 public:
  // Loads `libraryPath` (a machine path below `bundlePath`) with every symbol bound at once
  // and local to the library. On failure loaded() is false and error() says why (the
  // loader's own text when it refused the file).
  BundleLibrary(std::string_view bundlePath, std::string_view libraryPath);
  BundleLibrary(const BundleLibrary&) = delete;
  BundleLibrary& operator=(const BundleLibrary&) = delete;
  ~BundleLibrary();

  [[nodiscard]] bool loaded() const { return handle_ != nullptr; }
  [[nodiscard]] const std::string& error() const { return error_; }

  // The address of an exported symbol, or null with error() set to the loader's text.
  [[nodiscard]] void* symbol(const char* name);

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace krvt
