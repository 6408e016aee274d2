/*
 * Loads helper libraries from full Windows paths: the path is mapped to the machine image, the
 * file is opened there and dlopen loads its host path. A LoadedLibrary owns the handle and closes
 * it when destroyed, and load creates one only after dlopen succeeded. loadProgramLibrary builds
 * the path under gScriptdir and logs failures.
 */
#include "wincleaner/Pellow/core/Libraries.h"

#include <dlfcn.h>
#include <fcntl.h>

#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Text.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Processes.h"
#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {
namespace {

// Needs a drive letter, a colon and a backslash: "C:\x" passes, while "C:x", "C:/x" and
// "\\server\share" are refused.
bool isFullPath(const std::string& path) {
  return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && path[2] == '\\';
}

}  // namespace

bool LoadedLibrary::load(const std::string& windowsPath, std::unique_ptr<LoadedLibrary>* out, std::string* error) {
  out->reset();
  error->clear();
  if (!isFullPath(windowsPath)) {
    *error = "not a full path: " + windowsPath;
    return false;
  }
  std::string machinePath;
  if (const int status = winplat::toMachinePath(winplat::utf8ToWide(windowsPath), &machinePath); status != 0) {
    *error = "invalid path " + windowsPath + ": Windows error " + std::to_string(status);
    return false;
  }
  // The loader opens by path: it gets the file that was checked, not whatever is at the name.
  const std::optional<machine::HostFile> file = machine::openForHost(machinePath, O_RDONLY);
  if (!file) {
    *error = machine::lastError();
    return false;
  }
  // RTLD_NOW resolves all references at load, so a missing import fails here instead of at the
  // first call.
  void* handle = ::dlopen(file->hostPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    *error = reason ? reason : "cannot load " + windowsPath;
    return false;
  }
  out->reset(new LoadedLibrary(handle));
  return true;
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_) ::dlclose(handle_);
}

void* LoadedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

std::unique_ptr<LoadedLibrary> loadProgramLibrary(RunState& state, std::string_view fileName,
                                                  std::string_view failureText) {
  std::unique_ptr<LoadedLibrary> library;
  std::string error;
  // On failure library stays null, so callers must check it before use.
  if (!LoadedLibrary::load(programFile(state, fileName), &library, &error)) {
    state.log.write(failureText, Kind::Error);
    state.log.write(error);
  }
  return library;
}

}  // namespace pellow
