// The six functions of Ashcombe.dll (the nuvDb interface over ztnuv.db) that the cleaner
// uses, looked up by name in the library loaded by full path from the program's folder.
//
// Ownership: the library stays loaded while the table is used; everything the functions hand
// out belongs to the session that produced it (nuvDb.h), the cleaner frees nothing.
// Not thread-safe: the program has one thread.
#pragma once

#include <memory>
#include <string>

#include "installdb/nuv/nuvDbTypes.h"
#include "wincleaner/Pellow/core/Libraries.h"

namespace pellow {

struct RunState;

struct AshcombeApi {
  using CreateSession = int (*)(const char** handle, DBOpenMode mode);
  using CloseSession = int (*)(const char* handle);
  using GetAllTopLevelProducts = int (*)(const char* handle, ZTProdRefStruct*** products, int** count);
  using GetProductMetaInfo = int (*)(const char* handle, const char* code, const char* version,
                                     ZTProcessorFamily family, ProductMetaInfoKey key, const char** value);
  using GetProductInstallDir = int (*)(const char* handle, const char* code, const char* version,
                                       ZTProcessorFamily family, const char** folder);
  using DeleteTopLevelProduct = int (*)(const char* handle, const char* code, const char* version,
                                        ZTProcessorFamily family);

  // Each null when the library does not export it.
  CreateSession nuvDbCreateSession = nullptr;
  CloseSession nuvDbCloseSession = nullptr;
  GetAllTopLevelProducts nuvDbGetAllTopLevelProducts = nullptr;
  GetProductMetaInfo nuvDbGetProductMetaInfo = nullptr;
  GetProductInstallDir nuvDbGetProductInstallDir = nullptr;
  DeleteTopLevelProduct nuvDbDeleteTopLevelProduct = nullptr;

  // The six addresses, looked up by name.
  static AshcombeApi lookUp(const LoadedLibrary& library);

  // The function, or throws std::runtime_error naming it when the library lacks it, so that
  // the step's own guard logs the failure and the step does nothing more.
  template <typename Function>
  static Function required(Function function, const char* name) {
    if (function == nullptr) throwMissing(name);
    return function;
  }

 private:
  [[noreturn]] static void throwMissing(const char* name);
};

// Loads Ashcombe.dll by its full path in the program's folder. On success stores the library
// in *library and its table in *api and returns true. On failure logs the error
// "ZT DLL Handle invalid" (then the reason), leaves both empty and returns false.
bool loadAshcombe(RunState& state, std::unique_ptr<LoadedLibrary>* library, AshcombeApi* api);

}  // namespace pellow
