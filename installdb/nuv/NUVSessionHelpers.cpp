/*
 * Finds a session through the DBSessionManager singleton and copies text into that session's pool.
 * Once `place` is non-null, *place is cleared first, so every failure leaves it null.
 */
#include "installdb/nuv/NUVSessionHelpers.h"

#include "installdb/nuv/DBSessionManager.h"
#include "installdb/nuv/NUVStringCopy.h"

NUVWrapper::ZTNUVDBSession* getZTNUVSession(const char* handle) {
  return NUVWrapper::DBSessionManager::getInstance().getSession(handle);
}

bool copyStringAndAddToMemPool(NUVWrapper::ZTNUVDBSession* session, const char* text,
                               const char** place) {
  if (place == nullptr) return false;
  *place = nullptr;
  if (session == nullptr) return false;
  char* copy = nullptr;
  if (!nuvCopyString(text, &copy)) return false;
  session->getMemoryManager()->addToMemoryPool(copy);
  *place = copy;
  return true;
}
