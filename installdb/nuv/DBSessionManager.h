// NUVWrapper::DBSessionManager: the table of open nuvDb sessions, one per process, created on
// first use and never destroyed. Sessions are keyed by the address of their handle text, so
// only the exact pointer a caller received finds its session; a handle is never dereferenced
// to look it up.
//
// No lock: all calls of a process come from one thread at a time.
#pragma once

#include <map>
#include <memory>

#include "installdb/nuv/ZTNUVDBSession.h"

namespace NUVWrapper {

class DBSessionManager {
 public:
  [[nodiscard]] static DBSessionManager& getInstance();
  DBSessionManager(const DBSessionManager&) = delete;
  DBSessionManager& operator=(const DBSessionManager&) = delete;

  // Opens a session: on 0 stores a new handle (a GUID text the manager owns) in *handle. 1 for
  // an absent place; 6 when the system's random source gives no GUID; on a failed open, the
  // open's status. On failure no session is made and *handle is untouched.
  [[nodiscard]] AshcombeStatus createSession(DBOpenMode mode, const char** handle);
  // The session of this handle address, or null.
  [[nodiscard]] ZTNUVDBSession* getSession(const char* handle);
  [[nodiscard]] bool isSessionActive(const char* handle);
  // Destroys the session and frees its handle: 0; 1 for an absent handle; 20 when the
  // address is not an open session.
  [[nodiscard]] AshcombeStatus removeSession(const char* handle);

 private:
  DBSessionManager() = default;

  struct HandleDeleter {
    void operator()(char* handle) const;
  };
  struct Entry {
    std::unique_ptr<char, HandleDeleter> handle;
    std::unique_ptr<ZTNUVDBSession> session;
  };

  static DBSessionManager* instance;
  std::map<const char*, Entry> sessions_;
};

}  // namespace NUVWrapper
