// The libraries the console cleaner loads at run time (Tarnwick.dll, Ashcombe.dll), by their
// full path only: a relative name would be searched for, and a planted copy would load into a
// program running as administrator.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pellow {

struct RunState;

class LoadedLibrary {
 public:
  // Loads the library at the full Windows path `windowsPath` (RTLD_NOW | RTLD_LOCAL). On
  // success stores it in *out and returns true; on failure stores null, the reason in *error
  // and returns false. A relative path is refused.
  [[nodiscard]] static bool load(const std::string& windowsPath, std::unique_ptr<LoadedLibrary>* out,
                   std::string* error);
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // The address of an exported symbol, or null.
  [[nodiscard]] void* symbol(const char* name) const;
  template <typename Function>
  [[nodiscard]] Function function(const char* name) const {
    return reinterpret_cast<Function>(symbol(name));
  }

 private:
  explicit LoadedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// Loads "<gScriptdir>\<fileName>" ("Tarnwick.dll", "Ashcombe.dll"). A failure logs
// `failureText` ("DLL Handle invalid", "ZT DLL Handle invalid") as an error, then the reason,
// and gives null.
[[nodiscard]] std::unique_ptr<LoadedLibrary> loadProgramLibrary(RunState& state, std::string_view fileName,
                                                  std::string_view failureText);

}  // namespace pellow
