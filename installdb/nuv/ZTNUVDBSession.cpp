#include "installdb/nuv/ZTNUVDBSession.h"

namespace NUVWrapper {

ZTNUVDBSession::ZTNUVDBSession() { communicator_ = std::make_unique<NUVDBCommunicator>(); }

ZTNUVDBSession::~ZTNUVDBSession() {
  // Closing a session succeeds also when the database close fails: the connection is let go
  // either way, and nothing the session handed out stays usable.
  (void)communicator_->finalize();
  communicator_.reset();
}

AshcombeStatus ZTNUVDBSession::init(DBOpenMode mode) { return communicator_->init(mode); }

NUVDBCommunicator* ZTNUVDBSession::getNUVDBCommicator() { return communicator_.get(); }

MemoryManager* ZTNUVDBSession::getMemoryManager() { return &memoryPool_; }

}  // namespace NUVWrapper
