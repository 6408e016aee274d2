// Closes a data-store session when its owner goes out of scope, so that every path of a
// computation closes what it opened. A close that fails is handed to the owner's report,
// when it gave one (the application logs it: a failed close of the payload database loses
// the session's uncommitted row removals). Not copyable; used on the thread that opened the
// session.
#pragma once

#include <functional>
#include <utility>

#include "installdb/vorni/VorniSession.h"

class VorniSessionGuard {
 public:
  using OpenFunction = int (*)(VorniSession**);
  using CloseFunction = int (*)(VorniSession*);
  // Called with the status of each close that fails.
  using FailedCloseReport = std::function<void(int status)>;

  // Holds no session until open().
  explicit VorniSessionGuard(CloseFunction closeFunction, FailedCloseReport report = {})
      : closeFunction_(closeFunction), report_(std::move(report)) {}
  // Takes over `openSession`, which the caller opened (nullptr: none).
  VorniSessionGuard(VorniSession* openSession, CloseFunction closeFunction, FailedCloseReport report = {})
      : session(openSession), isOpen(openSession != nullptr), closeFunction_(closeFunction),
        report_(std::move(report)) {}
  VorniSessionGuard(const VorniSessionGuard&) = delete;
  VorniSessionGuard& operator=(const VorniSessionGuard&) = delete;
  // A close that fails reaches the owner's report.
  ~VorniSessionGuard() { (void)close(); }

  // Opens the session with `openFunction` (closing any session held before) and returns its
  // status.
  [[nodiscard]] int open(OpenFunction openFunction) {
    (void)close();  // a failure reaches the owner's report
    const int status = openFunction(&session);
    isOpen = status == kVorniOK;
    return status;
  }

  // Closes the session when it is open and returns the close function's status (0 when none
  // was open); a failed close is also reported. The close function frees the session whatever
  // its status, so the handle is cleared in every case.
  [[nodiscard]] int close() {
    if (!isOpen) return kVorniOK;
    closeStatus = closeFunction_(std::exchange(session, nullptr));
    isOpen = false;
    if (closeStatus != kVorniOK && report_) report_(closeStatus);
    return closeStatus;
  }

  VorniSession* session = nullptr;
  bool isOpen = false;
  int closeStatus = kVorniOK;  // the status of the last close

 private:
  CloseFunction closeFunction_;
  FailedCloseReport report_;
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
