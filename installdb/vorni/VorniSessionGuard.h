// Closes a data-store session when its owner goes out of scope, so that every path of a
// computation closes what it opened. Not copyable; used by one thread.
#pragma once

#include "installdb/vorni/VorniSession.h"

class VorniSessionGuard {
 public:
  using OpenFunction = int (*)(VorniSession**);
  using CloseFunction = int (*)(VorniSession*);

  explicit VorniSessionGuard(CloseFunction closeFunction) : closeFunction_(closeFunction) {}
  VorniSessionGuard(const VorniSessionGuard&) = delete;
  VorniSessionGuard& operator=(const VorniSessionGuard&) = delete;
  ~VorniSessionGuard() { close(); }

  // Opens the session with `openFunction` (closing any session held before) and returns its
  // status.
  int open(OpenFunction openFunction) {
    close();
    const int status = openFunction(&session);
    isOpen = status == kVorniOK;
    return status;
  }

  // Closes the session when it is open and returns the close function's status (0 when none
  // was open). The close function frees the session whatever its status, so the handle is
  // cleared in every case.
  int close() {
    if (!isOpen) return kVorniOK;
    closeStatus = closeFunction_(session);
    session = nullptr;
    isOpen = false;
    return closeStatus;
  }

  VorniSession* session = nullptr;
  bool isOpen = false;
  int closeStatus = kVorniOK;  // the status of the last close

 private:
  CloseFunction closeFunction_;
};

// The payload-database session of an uninstall-order computation.
class PdbSessionGuard : public VorniSessionGuard {
 public:
  PdbSessionGuard() : VorniSessionGuard(pdbCloseSession) {}
};

class MdbSessionGuard : public VorniSessionGuard {
 public:
  MdbSessionGuard() : VorniSessionGuard(mdbCloseSession) {}
};
