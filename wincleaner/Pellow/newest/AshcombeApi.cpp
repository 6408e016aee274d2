#include "wincleaner/Pellow/newest/AshcombeApi.h"

#include <dlfcn.h>

#include <stdexcept>

#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {

AshcombeApi AshcombeApi::lookUp(const LoadedLibrary& library) {
  AshcombeApi api;
  api.nuvDbCreateSession = library.function<CreateSession>("nuvDbCreateSession");
  api.nuvDbCloseSession = library.function<CloseSession>("nuvDbCloseSession");
  api.nuvDbGetAllTopLevelProducts = library.function<GetAllTopLevelProducts>("nuvDbGetAllTopLevelProducts");
  api.nuvDbGetProductMetaInfo = library.function<GetProductMetaInfo>("nuvDbGetProductMetaInfo");
  api.nuvDbGetProductInstallDir = library.function<GetProductInstallDir>("nuvDbGetProductInstallDir");
  api.nuvDbDeleteTopLevelProduct = library.function<DeleteTopLevelProduct>("nuvDbDeleteTopLevelProduct");
  return api;
}

void AshcombeApi::throwMissing(const char* name) {
  throw std::runtime_error(std::string(name) + " is not exported by Ashcombe.dll");
}

namespace {

// Ashcombe makes its session table once and keeps it for the life of the process; unloading
// the library would drop the table while it still holds memory. The loader is told to keep
// the library mapped when the handle is released.
void keepLoaded(const AshcombeApi& api) {
  Dl_info info{};
  const void* anyFunction = api.nuvDbCreateSession != nullptr ? reinterpret_cast<const void*>(api.nuvDbCreateSession)
                                                              : reinterpret_cast<const void*>(api.nuvDbCloseSession);
  if (anyFunction == nullptr || ::dladdr(anyFunction, &info) == 0 || info.dli_fname == nullptr) return;
  // Finds the loaded library by the name it was loaded under; opens no file.
  if (void* again = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) ::dlclose(again);
}

}  // namespace

bool loadAshcombe(RunState& state, std::unique_ptr<LoadedLibrary>* library, AshcombeApi* api) {
  *api = AshcombeApi{};
  *library = loadProgramLibrary(state, "Ashcombe.dll", "ZT DLL Handle invalid");
  if (!*library) return false;
  *api = AshcombeApi::lookUp(**library);
  keepLoaded(*api);
  return true;
}

}  // namespace pellow
