// NUVWrapper::ZTNUVDBSession: one nuvDb session, a communicator (one database connection)
// and the session pool that owns the texts the session's meta and install-folder reads hand
// out. Not thread-safe.
#pragma once

#include <memory>

#include "installdb/nuv/MemoryManager.h"
#include "installdb/nuv/NUVDBCommunicator.h"

namespace NUVWrapper {

class ZTNUVDBSession {
 public:
  ZTNUVDBSession();
  // Closes the database (a failing close is not reported), destroys the communicator with
  // its pool, then frees the session pool.
  ~ZTNUVDBSession();
  ZTNUVDBSession(const ZTNUVDBSession&) = delete;
  ZTNUVDBSession& operator=(const ZTNUVDBSession&) = delete;

  // Opens the database in `mode`; the status of the communicator's init.
  [[nodiscard]] AshcombeStatus init(DBOpenMode mode);
  [[nodiscard]] NUVDBCommunicator* getNUVDBCommicator();
  [[nodiscard]] MemoryManager* getMemoryManager();

 private:
  std::unique_ptr<NUVDBCommunicator> communicator_;
  MemoryManager memoryPool_;
};

}  // namespace NUVWrapper
