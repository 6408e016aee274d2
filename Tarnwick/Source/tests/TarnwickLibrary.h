// Test support: the built host-file library loaded as the application loads it (dlopen of
// its path in the bundle, RTLD_NOW | RTLD_LOCAL, functions looked up by name), and a machine
// image with a console user and a hosts file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "testing/ImageBuilder.h"

namespace tarnwick_testing {

// Host path of the built library in the bundle.
std::string libraryPath();

// Loads the library on construction and unloads it on destruction. Throws
// std::runtime_error when it cannot be loaded or a function is missing.
class TarnwickLibrary {
 public:
  TarnwickLibrary();
  TarnwickLibrary(const TarnwickLibrary&) = delete;
  TarnwickLibrary& operator=(const TarnwickLibrary&) = delete;
  ~TarnwickLibrary();

  int cleanHostFile(int* count) const { return cleanHostFile_(count); }
  int cleanHostFileForDomains(const char* const* domains, int* count) const {
    return cleanHostFileForDomains_(domains, count);
  }
  int cleanUpRequired(int* count) const { return cleanUpRequired_(count); }
  int revertHostFile() const { return revertHostFile_(); }
  // The address of an exported symbol, or null.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
  int (*cleanHostFile_)(int*) = nullptr;
  int (*cleanHostFileForDomains_)(const char* const*, int*) = nullptr;
  int (*cleanUpRequired_)(int*) = nullptr;
  int (*revertHostFile_)() = nullptr;
};

// True when the library is mapped in the process (dlopen with RTLD_NOLOAD).
bool libraryIsLoaded();

inline constexpr const char* kHostsPath = "/private/etc/hosts";
inline constexpr const char* kBackupPath = "/private/etc/hosts_bkup";
inline constexpr const char* kLogPath = "/Users/alice/Library/Logs/hostFileClean.log";

// A macOS image whose console user is alice (uid 501), with `hosts` as the hosts file
// unless it is nullopt.
class HostsImage {
 public:
  explicit HostsImage(std::optional<std::string_view> hosts);

  testing_support::ImageBuilder& builder() { return builder_; }
  std::optional<std::string> hosts() const { return builder_.read(kHostsPath); }
  std::optional<std::string> backup() const { return builder_.read(kBackupPath); }
  // The library's log, empty when there is none.
  std::string log() const { return builder_.read(kLogPath).value_or(std::string()); }
  bool exists(std::string_view machinePath) const { return builder_.exists(machinePath); }

 private:
  testing_support::ImageBuilder builder_;
};

}  // namespace tarnwick_testing
