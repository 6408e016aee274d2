#include "installdb/nuv/ZTNUVDBSession.h"

namespace NUVWrapper {

ZTNUVDBSession::ZTNUVDBSession() { communicator_ = std::make_unique<NUVDBCommunicator>(); }

ZTNUVDBSession::~ZTNUVDBSession() {
  communicator_->finalize();
  communicator_.reset();
}

AshcombeStatus ZTNUVDBSession::init(DBOpenMode mode) { return communicator_->init(mode); }

NUVDBCommunicator* ZTNUVDBSession::getNUVDBCommicator() { return communicator_.get(); }

MemoryManager* ZTNUVDBSession::getMemoryManager() { return &memoryPool_; }

}  // namespace NUVWrapper
