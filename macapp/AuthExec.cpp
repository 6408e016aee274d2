/*
 * Runs a command with administrator rights in two steps: preAuthorize() asks for the rights and
 * sets the flag execute() requires, and execute() starts the command, waits for it and keeps its
 * wait status. A stdout delegate, when set, receives text chunks and then an empty optional as the
 * end.
 */
#include "macapp/AuthExec.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "macapp/engine/AppLog.h"
#include "platform/mac/Authorization.h"

int AuthExec::preAuthorize() {
  const int status = macplat::copyAuthorizationRights("system.privilege.admin");
  // Returns 1 when the user cancels, 2 on any other failure and 0 on success.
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
  if (!_authorized) {
    krvt::appLog("Must authorize before execution");
    return false;
  }
  if (_command.empty()) {
    krvt::appLog("No command specified");
    return false;
  }
  // The stand-in shares this process's standard streams with the child: no pipe is asked for,
  // so a delegate, when set, is told only that there is nothing to read.
  pid_t child = -1;
  const int status = macplat::executeWithPrivileges(_command, _arguments, &child);
  if (status != 0) {
    krvt::appLog("AuthorizationExecuteWithPrivileges failed with status: %d", {std::to_string(status)});
    return false;
  }
  if (_stdoutDelegate) _stdoutDelegate(std::nullopt);
  int waited = 0;
  pid_t result = -1;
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
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    _stdoutDelegate(std::string(buffer, std::size_t(got)));
  }
  // Sent after end of file or a read error, so the delegate always sees the end.
  _stdoutDelegate(std::nullopt);
}
