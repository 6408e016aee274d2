/*
 * Runs one command with administrator rights. preAuthorize creates an authorization and obtains
 * the admin right, which sets the flag that execute requires. execute then starts the child with
 * the command and arguments, and hands the child's output to the delegate through processFile when
 * a delegate is set. After that it waits for the child and records its wait status for
 * waitStatus().
 */
#include "macapp/app/AuthExec.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "macapp/support/AppLog.h"
#include "platform/mac/Authorization.h"

int AuthExec::preAuthorize() {
  if (const int created = macplat::createAuthorization(&_authRef); created != macplat::kAuthorizationSuccess) {
    krvt::appLog("Unable to create authorization (%d)", {std::to_string(created)});
    return 2;
  }
  const int status = macplat::copyAuthorizationRights(*_authRef, "system.privilege.admin");
  // A cancel is reported separately (1) from other failures (2).
  if (status == macplat::kAuthorizationCanceled) {
    krvt::appLog("Authorization cancelled by user");
    return 1;
  }
  if (status != macplat::kAuthorizationSuccess) {
    krvt::appLog("Unable to copy authorization rights (%d)", {std::to_string(status)});
    return 2;
  }
  _authorized = true;
  return 0;
}

bool AuthExec::execute() {
  if (!_authorized || !_authRef) {
    krvt::appLog("Must authorize before execution");
    return false;
  }
  if (_command.empty()) {
    krvt::appLog("No command specified");
    return false;
  }
  // The child's output is asked for only when someone reads it; otherwise the child shares
  // this process's standard output.
  pid_t child = -1;
  int output = -1;
  // An output descriptor is requested only when a delegate is set. Without a delegate, output
  // stays -1 and nothing is read.
  const int status =
      macplat::executeWithPrivileges(*_authRef, _command, _arguments, &child, _stdoutDelegate ? &output : nullptr);
  if (status != 0) {
    krvt::appLog("AuthorizationExecuteWithPrivileges failed with status: %d", {std::to_string(status)});
    return false;
  }
  // Output is drained to its end before the wait, so a child that fills its pipe is never left
  // blocked while this process waits for it.
  if (output >= 0) {
    processFile(output);
    ::close(output);
  }
  int waited = 0;
  pid_t result = -1;
  // waitpid is retried when a signal interrupts it. Any other error fails the run and sets the
  // status to -1.
  do {
    result = ::waitpid(child, &waited, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    krvt::appLog("wait failed with error: %d", {std::to_string(errno)});
    _waitStatus = -1;
    return false;
  }
  _waitStatus = waited;
  return true;
}

void AuthExec::processFile(int fd) {
  if (!_stdoutDelegate) return;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried. End of file or an error ends the loop, and the
    // delegate then gets nullopt once.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    _stdoutDelegate(std::string(buffer, std::size_t(got)));
  }
  _stdoutDelegate(std::nullopt);
}
