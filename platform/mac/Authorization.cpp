#include "platform/mac/Authorization.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>

#include "platform/image/Journal.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"

extern char** environ;

namespace macplat {
namespace {

std::mutex scriptMutex;
std::optional<int> scriptedAnswer;

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

// The answer the image scripts for a person at the authorization dialog.
int answerOfImage() {
  const std::optional<std::string> root = machine::imageRoot();
  if (!root) return kAuthorizationInternal;
  const int fd = ::open((*root + "/.machine/authorization").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return kAuthorizationCanceled;
  std::string text(64, '\0');
  const ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (got <= 0) return kAuthorizationCanceled;
  const std::string answer = trimmed(std::string_view(text.data(), std::size_t(got)));
  if (answer == "allow") return kAuthorizationSuccess;
  if (answer == "cancel") return kAuthorizationCanceled;
  int status = 0;
  const auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), status);
  if (error != std::errc() || end != answer.data() + answer.size()) return kAuthorizationCanceled;
  return status;
}

}  // namespace

int copyAuthorizationRights(std::string_view right) {
  std::optional<int> scripted;
  {
    std::lock_guard lock(scriptMutex);
    scripted = scriptedAnswer;
  }
  if (!machine::imageRoot()) return kAuthorizationInternal;
  const int status = scripted ? *scripted : answerOfImage();
  if (!machine::journal("authorization", std::string(right) + " -> " + std::to_string(status))) {
    return kAuthorizationInternal;
  }
  return status;
}

int executeWithPrivileges(std::string_view tool, const std::vector<std::string>& arguments, pid_t* child) {
  *child = -1;
  std::string detail(tool);
  for (const std::string& argument : arguments) detail += ' ' + argument;
  if (!machine::imageRoot()) return kAuthorizationInternal;
  if (!machine::journal("privileged", detail)) return kAuthorizationInternal;

  // The last component is followed too: an executable is started by what it points at, and
  // the resolution keeps that inside the image.
  const std::optional<machine::ResolvedPath> resolved = machine::resolve(tool, machine::follow(), true);
  if (!resolved) return kAuthorizationToolExecuteFailure;
  const std::string hostPath = resolved->hostPath();

  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("MACHINE_EUID=")) continue;
    environment.emplace_back(*entry);
  }
  environment.emplace_back("MACHINE_EUID=0");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // As the service does: the tool's own path first, then the arguments as given.
  std::vector<std::string> argvCopy{std::string(tool)};
  argvCopy.insert(argvCopy.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argvCopy) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (::posix_spawn(&pid, hostPath.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    return kAuthorizationToolExecuteFailure;
  }
  *child = pid;
  return kAuthorizationSuccess;
}

void setAuthorizationAnswer(std::optional<int> status) {
  std::lock_guard lock(scriptMutex);
  scriptedAnswer = status;
}

}  // namespace macplat
