/*
 * Implements the C entry points of nuvDb over the session manager and each session's communicator.
 * Every entry point runs inside guarded, so exceptions become statuses. Each one looks up its
 * session by handle, checks its arguments in a fixed order and delegates the work. Texts handed
 * out are copied into the session pool, which keeps them until the session closes.
 */
#include "installdb/nuv/nuvDb.h"

#include <new>
#include <string>

#include "installdb/nuv/DBSessionManager.h"
#include "installdb/nuv/NUVSessionHelpers.h"
#include "installdb/nuv/ProductInstallDir.h"

namespace {

// No exception may cross the C boundary: whatever escapes ends the call with a status.
template <typename Body>
[[nodiscard]] int guarded(Body body) {
  // std::bad_alloc is caught before the catch-all, so memory exhaustion reports 5 and any other
  // exception reports 12.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return AshcombeStatus_OutOfMemory;
  } catch (...) {
    return AshcombeStatus_SqliteError;
  }
}

// Shared body of both meta reads. It checks the arguments, finds the session, runs `read` on the
// session's communicator and copies the resulting text into the session pool.
template <typename Read>
[[nodiscard]] int readMetaIntoPool(const char* handle, const char* productCode, const char* productVersion,
                                   bool keyGiven, const char** value, Read read) {
  // Arguments are checked before the handle, so a null code passed with a bad handle still returns
  // 1, not 20.
  if (productCode == nullptr || productVersion == nullptr || !keyGiven || value == nullptr) {
    if (value != nullptr) *value = nullptr;
    return AshcombeStatus_InvalidArgument;
  }
  *value = nullptr;
  NUVWrapper::ZTNUVDBSession* session = getZTNUVSession(handle);
  if (session == nullptr) return AshcombeStatus_NoSuchSession;
  std::string text;
  const int status = read(session->getNUVDBCommicator(), &text);
  // A failed read hands back an empty text rather than partial data. For example, a read ending in
  // 10 leaves *value pointing at a pooled "" and returns 10.
  if (status != AshcombeStatus_Success) text.clear();
  if (!copyStringAndAddToMemPool(session, text.c_str(), value)) return AshcombeStatus_OutOfMemory;
  return status;
}

}  // namespace

extern "C" {

int nuvDbCreateSession(const char** handle, DBOpenMode mode) {
  return guarded(
      [&] { return NUVWrapper::DBSessionManager::getInstance().createSession(mode, handle); });
}

int nuvDbCloseSession(const char* handle) {
  return guarded([&] { return NUVWrapper::DBSessionManager::getInstance().removeSession(handle); });
}

int nuvDbGetProductMetaInfo(const char* handle, const char* productCode, const char* productVersion,
                            ZTProcessorFamily family, ProductMetaInfoKey key, const char** value) {
  return guarded([&] {
    // The numeric key is always present, so keyGiven is true here; only the text variant can lack
    // a key.
    return readMetaIntoPool(handle, productCode, productVersion, true, value,
                            [&](NUVWrapper::NUVDBCommunicator* communicator, std::string* text) {
                              return communicator->getProductMetaInfo(productCode, productVersion,
                                                                      family, key, text);
                            });
  });
}

int nuvDbGetProductMetaInfoC(const char* handle, const char* productCode,
                             const char* productVersion, ZTProcessorFamily family, const char* key,
                             const char** value) {
  return guarded([&] {
    return readMetaIntoPool(handle, productCode, productVersion, key != nullptr, value,
                            [&](NUVWrapper::NUVDBCommunicator* communicator, std::string* text) {
                              return communicator->getProductMetaInfo(productCode, productVersion,
                                                                      family, key, text);
                            });
  });
}

int nuvDbGetAllTopLevelProducts(const char* handle, ZTProdRefStruct*** products, int** count) {
  return guarded([&] {
    if (products != nullptr) *products = nullptr;
    if (count != nullptr) *count = nullptr;
    NUVWrapper::ZTNUVDBSession* session = getZTNUVSession(handle);
    // The session is checked before the places, so a bad handle with null places returns 20, not
    // 1.
    if (session == nullptr) return static_cast<int>(AshcombeStatus_NoSuchSession);
    if (products == nullptr || count == nullptr)
      return static_cast<int>(AshcombeStatus_InvalidArgument);
    return static_cast<int>(
        session->getNUVDBCommicator()->getAllTopLevelProductsList(products, count));
  });
}

int nuvDbGetProductInstallDir(const char* handle, const char* productCode,
                              const char* productVersion, ZTProcessorFamily family,
                              const char** folder) {
  return guarded([&] {
    // Cleared up front, so the argument and session failures below leave NULL rather than a stale
    // pointer.
    if (folder != nullptr) *folder = nullptr;
    if (productCode == nullptr || productVersion == nullptr || folder == nullptr) {
      return static_cast<int>(AshcombeStatus_InvalidArgument);
    }
    if (getZTNUVSession(handle) == nullptr) return static_cast<int>(AshcombeStatus_NoSuchSession);
    if (!NUVWrapper::NUVDBCommunicator::isAddressableFamily(family))
      return static_cast<int>(AshcombeStatus_InvalidArgument);
    // findProductInstallDir relies on these checks: code, version and place are present, the
    // handle names an open session, and the family is addressable.
    return findProductInstallDir(handle, productCode, productVersion, family, folder);
  });
}

int nuvDbDeleteTopLevelProduct(const char* handle, const char* productCode,
                               const char* productVersion, ZTProcessorFamily family) {
  return guarded([&] {
    NUVWrapper::ZTNUVDBSession* session = getZTNUVSession(handle);
    if (session == nullptr) return static_cast<int>(AshcombeStatus_NoSuchSession);
    // Only the session is looked up here; code, version and family go to the communicator as
    // given.
    return static_cast<int>(
        session->getNUVDBCommicator()->deleteTopLevelProduct(productCode, productVersion, family));
  });
}

}  // extern "C"
