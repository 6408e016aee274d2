// An open session of the older generations' databases, closed exactly once: by close() on
// the engine's main path, or on leaving the scope after an early return. A close that fails
// (for the payload database: its commit, so the session's row removals are lost) is logged.
//
// Not copyable; used on the thread that opened the session.
#pragma once

#include <string_view>

struct VorniSession;

namespace krvt {

class OpenSession {
 public:
  using CloseFunction = int (*)(VorniSession*);

  // `database` names the database in the log line of a failed close.
  OpenSession(VorniSession* session, CloseFunction closeFunction, std::string_view database)
      : session_(session), close_(closeFunction), database_(database) {}
  OpenSession(const OpenSession&) = delete;
  OpenSession& operator=(const OpenSession&) = delete;
  ~OpenSession() { close(); }

  VorniSession* get() const { return session_; }
  void close();

 private:
  VorniSession* session_;
  CloseFunction close_;
  std::string_view database_;
};

}  // namespace krvt
