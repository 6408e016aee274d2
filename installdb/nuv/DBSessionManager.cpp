/*
 * Keeps the process's open sessions in a map from handle address to an entry that owns both the
 * handle text and its session. createSession copies a fresh handle text, then opens the session,
 * and inserts only when both steps succeeded. getSession and isSessionActive compare pointers, not
 * text. removeSession closes the session, and erasing the entry then frees the text.
 */
#include "installdb/nuv/DBSessionManager.h"

#include <cstdlib>
#include <string>

#include "installdb/nuv/NUVStringCopy.h"
#include "installdb/nuv/NuvPlatform.h"

namespace NUVWrapper {

DBSessionManager* DBSessionManager::instance = nullptr;

void DBSessionManager::HandleDeleter::operator()(char* handle) const { std::free(handle); }

DBSessionManager& DBSessionManager::getInstance() {
  // Never destroyed: sessions a process leaves open keep their connections until it ends,
  // and no static destructor runs into a library that is being unloaded.
  if (instance == nullptr) instance = new DBSessionManager();
  return *instance;
}

AshcombeStatus DBSessionManager::createSession(DBOpenMode mode, const char** handle) {
  if (handle == nullptr) return AshcombeStatus_InvalidArgument;
  std::string guidText;
  if (!nuvSessionHandleText(guidText)) {
    return AshcombeStatus_IOError;
  }
  char* copy = nullptr;
  if (!nuvCopyString(guidText.c_str(), &copy)) return AshcombeStatus_OutOfMemory;
  // Owned from here on: any return below frees the copy, so a failed init leaves no handle
  // allocated.
  std::unique_ptr<char, HandleDeleter> ownedHandle(copy);

  auto session = std::make_unique<ZTNUVDBSession>();
  const AshcombeStatus status = session->init(mode);
  if (status != AshcombeStatus_Success) return status;

  // The key is the very buffer this Entry owns, so the key stays valid exactly as long as the
  // entry does.
  sessions_.emplace(copy, Entry{std::move(ownedHandle), std::move(session)});
  *handle = copy;
  return AshcombeStatus_Success;
}

ZTNUVDBSession* DBSessionManager::getSession(const char* handle) {
  auto found = sessions_.find(handle);
  return found == sessions_.end() ? nullptr : found->second.session.get();
}

bool DBSessionManager::isSessionActive(const char* handle) { return getSession(handle) != nullptr; }

AshcombeStatus DBSessionManager::removeSession(const char* handle) {
  if (handle == nullptr) return AshcombeStatus_InvalidArgument;
  auto found = sessions_.find(handle);
  if (found == sessions_.end()) return AshcombeStatus_NoSuchSession;
  found->second.session.reset();
  sessions_.erase(found);
  return AshcombeStatus_Success;
}

}  // namespace NUVWrapper
