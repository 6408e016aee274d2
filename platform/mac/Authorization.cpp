/*
 * Scripts privilege elevation inside a machine image. createAuthorization and
 * copyAuthorizationRights take their answers from the image's ".machine/authorization" file,
 * unless a process-wide test answer is set. executeWithPrivileges journals the run, resolves the
 * tool inside the image and spawns it with MACHINE_EUID=0. Authorization has no members: it only
 * has to exist, so callers create one first and then pass it to the other calls.
 */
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
// Guarded by scriptMutex; nullopt sends requests back to the state file.
std::optional<int> scriptedAnswer;

// Only spaces, CR and LF are stripped, and only spaces at the front, so "allow\t" does not match
// "allow".
[[nodiscard]] std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

// What the image scripts: the status of creating an authorization, and the answer of a
// person at the authorization dialog.
struct ScriptedAnswers {
  int create = kAuthorizationSuccess;
  int request = kAuthorizationCanceled;
};

// The whole text must be one decimal int: "-5" gives -5, while "", "+5" and "5x" give nullopt.
[[nodiscard]] std::optional<int> statusNumber(std::string_view text) {
  int status = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), status);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return status;
}

[[nodiscard]] ScriptedAnswers answersOfImage(const std::string& root) {
  ScriptedAnswers answers;
  // O_NOFOLLOW makes a link at the state file fail the open, so the default answers apply.
  const int fd = ::open((root + "/.machine/authorization").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return answers;
  // One read of at most 64 bytes; anything past them is never seen.
  std::string text(64, '\0');
  const ssize_t got = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (got <= 0) return answers;
  const std::string answer = trimmed(std::string_view(text.data(), std::size_t(got)));
  constexpr std::string_view kCreate = "create";
  // "create -5" sets create to -5 and a bare "create" to kAuthorizationInternal; "createx" falls
  // through and, not being a number, answers the request as cancelled.
  if (answer == kCreate || answer.starts_with(std::string(kCreate) + " ")) {
    // A script that names no status still asks for a failure.
    const std::string status = trimmed(std::string_view(answer).substr(kCreate.size()));
    answers.create = statusNumber(status).value_or(kAuthorizationInternal);
  } else if (answer == "allow") {
    answers.request = kAuthorizationSuccess;
  } else if (answer != "cancel") {
    // Any other line is a status number, e.g. "7" answers 7, and text that is not a number counts
    // as cancelled.
    answers.request = statusNumber(answer).value_or(kAuthorizationCanceled);
  }
  return answers;
}

}  // namespace

int createAuthorization(std::unique_ptr<Authorization>* out) {
  // Cleared first so every failure leaves nullptr in *out.
  out->reset();
  const std::optional<std::string> root = machine::imageRoot();
  if (!root) return kAuthorizationInternal;
  const int status = answersOfImage(*root).create;
  if (status != kAuthorizationSuccess) return status;
  out->reset(new Authorization());
  return kAuthorizationSuccess;
}

int copyAuthorizationRights(const Authorization&, std::string_view right) {
  // The scripted answer is copied under the lock, which is released before the file is read and
  // the journal written. An image is still required even when a scripted answer is set.
  std::optional<int> scripted;
  {
    std::lock_guard lock(scriptMutex);
    scripted = scriptedAnswer;
  }
  const std::optional<std::string> root = machine::imageRoot();
  if (!root) return kAuthorizationInternal;
  const int status = scripted ? *scripted : answersOfImage(*root).request;
  // A request that cannot be journaled fails whatever the script answered.
  if (!machine::journal("authorization", std::string(right) + " -> " + std::to_string(status))) {
    return kAuthorizationInternal;
  }
  return status;
}

int executeWithPrivileges(const Authorization&, std::string_view tool, const std::vector<std::string>& arguments,
                          pid_t* child, int* outputPipe) {
  *child = -1;
  if (outputPipe != nullptr) *outputPipe = -1;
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
  // Any inherited MACHINE_EUID is dropped so that the child sees exactly one, the appended
  // "MACHINE_EUID=0".
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("MACHINE_EUID=")) continue;
    environment.emplace_back(*entry);
  }
  environment.emplace_back("MACHINE_EUID=0");
  std::vector<char*> envp;
  // envp and argv point into these strings, which must stay alive until posix_spawn returns.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // As the service does: the tool's own path first, then the arguments as given.
  std::vector<std::string> argvCopy{std::string(tool)};
  argvCopy.insert(argvCopy.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argvCopy) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of the child; the dup2 onto standard output yields a descriptor
  // without that flag.
  if (outputPipe != nullptr && ::pipe2(pipeEnds, O_CLOEXEC) != 0) return kAuthorizationToolExecuteFailure;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (outputPipe != nullptr) ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, hostPath.c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  // The parent closes its writing end so that a reader sees end of file once the child closes its
  // output.
  if (outputPipe != nullptr) ::close(pipeEnds[1]);
  if (spawned != 0) {
    if (outputPipe != nullptr) ::close(pipeEnds[0]);
    return kAuthorizationToolExecuteFailure;
  }
  *child = pid;
  if (outputPipe != nullptr) *outputPipe = pipeEnds[0];
  return kAuthorizationSuccess;
}

void setAuthorizationAnswer(std::optional<int> status) {
  std::lock_guard lock(scriptMutex);
  scriptedAnswer = status;
}

}  // namespace macplat
