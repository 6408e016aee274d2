#include "wincleaner/Pellow/AshcombeApi.h"

#include <stdexcept>

#include "wincleaner/Pellow/ConsoleLog.h"
#include "wincleaner/Pellow/Processes.h"
#include "wincleaner/Pellow/RunState.h"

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

std::string ashcombePath(const RunState& state) { return programFile(state, "Ashcombe.dll"); }

bool loadAshcombe(RunState& state, std::unique_ptr<LoadedLibrary>* library, AshcombeApi* api) {
  std::string error;
  *api = AshcombeApi{};
  if (!LoadedLibrary::load(ashcombePath(state), library, &error)) {
    library->reset();
    state.log.write("ZT DLL Handle invalid", Kind::Error);
    return false;
  }
  *api = AshcombeApi::lookUp(**library);
  return true;
}

}  // namespace pellow
