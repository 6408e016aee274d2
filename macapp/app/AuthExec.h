// AuthExec: one authorization, and one command run with it as the administrator; the
// unprivileged start of the application runs its own elevated copy through it.
//
// The authorization reference is never logged. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mac/Authorization.h"

class AuthExec {
 public:
  AuthExec() = default;
  AuthExec(const AuthExec&) = delete;
  AuthExec& operator=(const AuthExec&) = delete;

  // Creates the authorization and asks for the administrator right into it, with user
  // interaction allowed. Returns 0 when granted, 1 when the user cancelled ("Authorization
  // cancelled by user"), 2 on any other failure ("Unable to create authorization (%d)" or
  // "Unable to copy authorization rights (%d)" with the status).
  int preAuthorize();

  const std::vector<std::string>& arguments() const { return _arguments; }
  void setArguments(std::vector<std::string> arguments) { _arguments = std::move(arguments); }
  const std::string& command() const { return _command; }
  void setCommand(std::string command) { _command = std::move(command); }

  // The receiver of the child's standard output: called with each chunk read, then once with
  // none. Without one the child shares this process's standard output.
  void setStdoutDelegate(std::function<void(const std::optional<std::string>&)> delegate) {
    _stdoutDelegate = std::move(delegate);
  }

  // Runs the command with the arguments as the administrator, hands its output to the
  // delegate (when there is one) and waits for it. True when the child was waited for; its
  // status (as waitpid gives it) is then in waitStatus(). False, with one log line, when not
  // authorized ("Must authorize before execution"), without a command ("No command
  // specified"), when it cannot be started ("AuthorizationExecuteWithPrivileges failed with
  // status: %d") or when the wait fails ("wait failed with error: %d", waitStatus() -1).
  bool execute();
  int waitStatus() const { return _waitStatus; }

  // Hands everything readable from `fd` to the delegate, chunk by chunk, then none.
  void processFile(int fd);

 private:
  std::unique_ptr<macplat::Authorization> _authRef;
  bool _authorized = false;
  std::string _command;
  std::vector<std::string> _arguments;
  int _waitStatus = -1;
  std::function<void(const std::optional<std::string>&)> _stdoutDelegate;
};
