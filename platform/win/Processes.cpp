/*
 * Starts programs for the emulated Windows side. createProcess splits the command line and finds
 * the program through findProgram: either the given path, or a search of the module folder, the
 * current folder, System32 and PATH. It then does one of two things. For taskkill and cmd it runs
 * the program inside this process, gathering its output through Output and setting its exit code
 * at once. For any other program it journals the start and spawns an image file with posix_spawn.
 * Process::wait then polls the child with waitpid while draining its output pipe, and turns the
 * wait status into a Windows-style exit code.
 */
#include "platform/win/Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/image/Journal.h"
#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/image/UniqueFd.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Environment.h"
#include "platform/win/Files.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"

// The process's environment, copied into each child's environment by childEnvironment.
extern char** environ;

namespace winplat {
namespace {

using Clock = std::chrono::steady_clock;

// taskkill's results when no process has the name, and when a process refuses to end.
constexpr int32_t kTaskkillNotFound = 128;
constexpr int32_t kTaskkillRefused = 1;

enum class BuiltIn { None, Taskkill, CommandInterpreter };

// Only the last component is compared, without regard to case, so "C:\Tools\CMD.EXE" counts as the
// interpreter too.
[[nodiscard]] BuiltIn builtInOf(std::wstring_view program) {
  const std::wstring_view name = findFileName(program);
  if (equalNoCase(name, L"taskkill.exe")) return BuiltIn::Taskkill;
  if (equalNoCase(name, L"cmd.exe")) return BuiltIn::CommandInterpreter;
  return BuiltIn::None;
}

// 0 when `fullWindowsPath` is a file (a link to one included).
[[nodiscard]] int isFile(const std::wstring& fullWindowsPath) {
  std::string machinePath;
  if (const int status = toMachinePath(fullWindowsPath, &machinePath); status != ERROR_SUCCESS) return status;
  struct stat info;
  // A missing file reports ERROR_FILE_NOT_FOUND and any other stat failure ERROR_PATH_NOT_FOUND; a
  // folder is refused as ERROR_ACCESS_DENIED.
  if (machine::stat(machinePath, &info) != 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  return S_ISDIR(info.st_mode) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

[[nodiscard]] int findProgram(std::wstring name, const std::wstring& currentFolder, std::wstring* out) {
  // A name without an extension gets ".exe", so "tool" is searched for as "tool.exe".
  if (findExtension(name).empty()) name += L".exe";
  if (!isFileSpec(name)) {
    std::wstring full;
    if (const int status = fullPath(name, &full); status != ERROR_SUCCESS) return status;
    *out = full;
    // A built-in given by path need not exist as a file in the image.
    return builtInOf(full) != BuiltIn::None ? ERROR_SUCCESS : isFile(full);
  }
  const std::wstring system = windowsDirectory() + L"\\System32";
  if (builtInOf(name) != BuiltIn::None) {
    *out = system + L"\\" + name;
    return ERROR_SUCCESS;
  }
  std::vector<std::wstring> folders;
  std::wstring module;
  // Search order is the running module's folder, the current folder, System32, then each PATH
  // entry; the first folder that holds the file wins.
  if (moduleFileName(&module) == ERROR_SUCCESS && removeFileSpec(&module)) folders.push_back(module);
  folders.push_back(currentFolder);
  folders.push_back(system);
  if (const std::optional<std::wstring> path = environmentValue(L"PATH")) {
    size_t at = 0;
    // Running up to at == size reads the entry after the last ";", and empty entries are skipped:
    // "a;;b" gives "a" and "b".
    while (at <= path->size()) {
      size_t end = path->find(L';', at);
      if (end == std::wstring::npos) end = path->size();
      if (end > at) folders.push_back(path->substr(at, end - at));
      at = end + 1;
    }
  }
  for (const std::wstring& folder : folders) {
    std::wstring full;
    // A folder whose join cannot be made a full path is skipped rather than failing the whole
    // search.
    if (fullPath(appendPath(folder, name), &full) != ERROR_SUCCESS) continue;
    if (isFile(full) == ERROR_SUCCESS) {
      *out = full;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

// An ELF file or a script: what Linux can run.
[[nodiscard]] int checkRunnable(const std::string& machinePath) {
  // Only the first four bytes are read. The ELF magic or a "#!" start is accepted; anything else,
  // including a file shorter than two bytes, is ERROR_BAD_EXE_FORMAT.
  const int fd = machine::open(machinePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  char magic[4] = {};
  const ssize_t got = ::read(fd, magic, sizeof magic);
  ::close(fd);
  if (got == 4 && std::string_view(magic, 4) == "\x7F" "ELF") return ERROR_SUCCESS;
  if (got >= 2 && std::string_view(magic, 2) == "#!") return ERROR_SUCCESS;
  return ERROR_BAD_EXE_FORMAT;
}

// Where the output of a built-in goes.
class Output {
 public:
  // Output keeps a reference to the options, so it must not outlive them; runBuiltIn keeps both
  // alive for the whole run of the built-in.
  Output(const StartOptions& options, std::string* pipe) : options_(options), pipe_(pipe) {}
  void write(std::string_view text) {
    switch (options_.output) {
      case OutputTo::Pipe:
        *pipe_ += text;
        break;
      case OutputTo::File:
        file_ += text;
        break;
      case OutputTo::Inherit:
        (void)!::write(STDOUT_FILENO, text.data(), text.size());
        break;
    }
  }
  ~Output() {
    // File output is buffered and written in one atomic write here, so the file only appears or
    // changes once the built-in has returned.
    if (options_.output != OutputTo::File) return;
    // The file stands for the redirection a command interpreter makes: a file it cannot write
    // holds nothing, as there, and the starting program finds it missing or unchanged.
    std::string machinePath;
    if (toMachinePath(options_.outputFile, &machinePath) == ERROR_SUCCESS) {
      (void)machine::writeFileAtomic(machinePath, file_);
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

 private:
  const StartOptions& options_;
  std::string* pipe_;
  std::string file_;
};

// The image of a filter "IMAGENAME eq <image>" (words separated by blanks), else nullopt.
[[nodiscard]] std::optional<std::wstring> imageOfFilter(std::wstring_view filter) {
  // Skips leading blanks, returns the next word and leaves the view at the blank after it; a rest
  // of nothing but blanks yields an empty word.
  const auto nextWord = [&filter]() {
    const size_t start = std::min(filter.find_first_not_of(L" \t"), filter.size());
    filter.remove_prefix(start);
    const size_t end = std::min(filter.find_first_of(L" \t"), filter.size());
    const std::wstring_view word = filter.substr(0, end);
    filter.remove_prefix(end);
    return word;
  };
  if (!equalNoCase(nextWord(), L"IMAGENAME") || !equalNoCase(nextWord(), L"eq")) return std::nullopt;
  // The image keeps its inner blanks: "IMAGENAME eq my app.exe  " gives "my app.exe".
  filter.remove_prefix(std::min(filter.find_first_not_of(L" \t"), filter.size()));
  while (!filter.empty() && (filter.back() == L' ' || filter.back() == L'\t')) filter.remove_suffix(1);
  if (filter.empty()) return std::nullopt;
  return std::wstring(filter);
}

[[nodiscard]] int32_t runTaskkill(const std::vector<std::wstring>& arguments, Output* output) {
  std::vector<std::wstring> images;
  // Index 0 is the program itself. /IM and /FI consume the following argument, a switch in last
  // place is ignored, and other switches such as /F are passed over.
  for (size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (equalNoCase(arguments[i], L"/IM")) images.push_back(arguments[++i]);
    // The one filter the programs use: "IMAGENAME eq <image>" names the image as /IM does.
    else if (equalNoCase(arguments[i], L"/FI")) {
      if (std::optional<std::wstring> image = imageOfFilter(arguments[++i])) images.push_back(std::move(*image));
    }
  }
  if (images.empty()) {
    output->write("ERROR: Invalid syntax.\n");
    return 1;
  }
  // result holds the last failure code set. For an image "a.exe" that is not found followed by an
  // unstoppable "b.exe", it ends as 1, and a later success never resets it.
  int32_t result = 0;
  const std::vector<std::string>& running = machine::machineConfig().runningProcesses;
  const std::vector<std::string>& unstoppable = machine::machineConfig().unstoppableProcesses;
  // Configured names are UTF-8 and are compared with the image without regard to case.
  const auto listed = [](const std::vector<std::string>& names, std::wstring_view image) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return equalNoCase(utf8ToWide(name), image); });
  };
  for (const std::wstring& image : images) {
    // A kill the machine would not record did not happen.
    if (!machine::journal("kill", wideToUtf8(image))) {
      output->write("ERROR: The process \"" + wideToUtf8(image) + "\" could not be terminated.\n");
      result = kTaskkillRefused;
      continue;
    }
    // The unstoppable list is checked first, so a name in both lists is refused.
    if (listed(unstoppable, image)) {
      output->write("ERROR: The process \"" + wideToUtf8(image) +
                    "\" could not be terminated.\nReason: Access is denied.\n");
      result = kTaskkillRefused;
    } else if (listed(running, image)) {
      output->write("SUCCESS: The process \"" + wideToUtf8(image) + "\" has been terminated.\n");
    } else {
      output->write("ERROR: The process \"" + wideToUtf8(image) + "\" not found.\n");
      result = kTaskkillNotFound;
    }
  }
  return result;
}

[[nodiscard]] int32_t runCommandInterpreter(std::wstring_view commandLine, const StartOptions& options,
                                            Output* output) {
  // Everything after the first "/c" switch is the command, as the interpreter takes it.
  const std::wstring line(commandLine);
  size_t switchAt = std::wstring::npos;
  // The switch must follow a blank and be followed by a blank or the end. In "cmd.exe /c copy a b"
  // it matches, while "/cx" or "x/c" do not.
  for (size_t at = 0; at + 2 <= line.size(); ++at) {
    const bool switchStarts = line[at] == L'/' && foldCase(line[at + 1]) == L'c' && at > 0 &&
                              (line[at - 1] == L' ' || line[at - 1] == L'\t');
    if (switchStarts && (at + 2 == line.size() || line[at + 2] == L' ' || line[at + 2] == L'\t')) {
      switchAt = at;
      break;
    }
  }
  if (switchAt == std::wstring::npos) {
    output->write("only \"cmd /c <command>\" is supported\n");
    return 1;
  }
  const std::wstring command = line.substr(switchAt + 2);
  // The "cmd " prefix fills word 0, so words[1] is the command's own name and later words are its
  // arguments.
  const std::vector<std::wstring> words = splitCommandLine(L"cmd " + command);
  if (words.size() < 2) return 0;
  if (equalNoCase(words[1], L"copy")) {
    std::vector<std::wstring> paths;
    for (size_t i = 2; i < words.size(); ++i) {
      // /y and /b are dropped; what is left must be exactly a source and a destination.
      if (!equalNoCase(words[i], L"/y") && !equalNoCase(words[i], L"/b")) paths.push_back(words[i]);
    }
    if (paths.size() != 2) {
      output->write("The syntax of the command is incorrect.\n");
      return 1;
    }
    std::wstring destination = paths[1];
    uint32_t attributes = 0;
    // Copying into an existing folder targets the source's file name there: "copy a\x.txt D:\out"
    // writes "D:\out\x.txt".
    if (getAttributes(destination, &attributes) == ERROR_SUCCESS && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      destination = appendPath(destination, findFileName(paths[0]));
    }
    const int status = copyFile(paths[0], destination, false);
    if (status != ERROR_SUCCESS) {
      output->write(status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND
                        ? "The system cannot find the file specified.\n"
                        : "Access is denied.\n");
      output->write("        0 file(s) copied.\n");
      return 1;
    }
    output->write("        1 file(s) copied.\n");
    return 0;
  }
  // Drop leading blanks so that the program is the first token.
  const size_t start = command.find_first_not_of(L" \t");
  // The inner start takes its program from the command's first token. File output becomes a pipe,
  // so the child's output passes back through this Output, which then writes the file.
  StartOptions inner = options;
  inner.applicationName.clear();
  inner.commandLine = command.substr(start);
  if (inner.output == OutputTo::File) inner.output = OutputTo::Pipe;
  std::unique_ptr<Process> child;
  // createProcess is called again here, so the command may itself be a built-in.
  if (createProcess(inner, &child) != ERROR_SUCCESS) {
    output->write("'" + wideToUtf8(splitCommandLine(inner.commandLine)[0]) +
                  "' is not recognized as an internal or external command,\noperable program or batch file.\n");
    return 1;
  }
  // Without an end to wait for there is no exit code to hand on; STILL_ACTIVE is none.
  const bool ended = child->wait(INFINITE) == WAIT_OBJECT_0;
  output->write(child->output());
  return ended ? child->exitCode() : 1;
}

// Sets three MACHINE_ entries that tell the child its Windows program path, its command line and
// its current folder. Inherited entries with those names are dropped, and these three are appended
// after everything else.
[[nodiscard]] std::vector<std::string> childEnvironment(const std::wstring& program, const std::wstring& commandLine,
                                          const std::wstring& currentFolder) {
  const std::pair<const char*, std::string> ours[] = {
      {"MACHINE_EXE", wideToUtf8(program)},
      {"MACHINE_CMDLINE", wideToUtf8(commandLine)},
      {"MACHINE_WINDOWS_CWD", wideToUtf8(currentFolder)},
  };
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : ours) {
      // An entry matches only when the name is directly followed by "=", so "MACHINE_EXE_2=x" is
      // kept.
      replaced = replaced || (text.starts_with(name) && text.size() > std::string_view(name).size() &&
                              text[std::string_view(name).size()] == '=');
    }
    if (!replaced) result.emplace_back(text);
  }
  for (const auto& [name, value] : ours) result.push_back(std::string(name) + "=" + value);
  return result;
}

// The line the journal notes for a started program, built-in or not.
[[nodiscard]] std::wstring journalLineOf(const std::wstring& program, const StartOptions& options) {
  return program + L" " + options.commandLine;
}

// Runs a built-in in this process; its output goes where `options` send it (`pipeOutput`
// collects what a pipe would carry). Returns its exit code.
[[nodiscard]] int32_t runBuiltIn(BuiltIn builtIn, const std::vector<std::wstring>& arguments,
                                 const StartOptions& options, std::string* pipeOutput) {
  // The Output is destroyed when this returns, which is when a file target gets written.
  Output output(options, pipeOutput);
  return builtIn == BuiltIn::Taskkill ? runTaskkill(arguments, &output)
                                      : runCommandInterpreter(options.commandLine, options, &output);
}

// The file actions of one spawn, destroyed with their owner.
class SpawnActions {
 public:
  // Wraps one posix_spawn_file_actions_t so that it is destroyed on every return from
  // spawnProgram.
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }

  [[nodiscard]] const posix_spawn_file_actions_t* get() const { return &actions_; }
  // The child's standard output and error go to `fd`.
  void sendOutputTo(int fd) {
    ::posix_spawn_file_actions_adddup2(&actions_, fd, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions_, fd, STDERR_FILENO);
  }
  // `fd` stays open across exec in the child (a dup2 onto itself clears close-on-exec there).
  void keepOpen(int fd) { ::posix_spawn_file_actions_adddup2(&actions_, fd, fd); }

 private:
  posix_spawn_file_actions_t actions_;
};

struct SpawnedProgram {
  pid_t pid = -1;
  machine::UniqueFd outputPipe;  // the read end when the output goes to a pipe
};

// Starts `program` (a file of the image) as a child process. On success fills *out and returns
// ERROR_SUCCESS; on failure returns the status and leaves *out as it was, with every
// descriptor it opened closed.
[[nodiscard]] int spawnProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                               const StartOptions& options, const std::wstring& currentFolder, SpawnedProgram* out) {
  // The steps run in order: map the path, check the file's first bytes, resolve it, set up output,
  // build argv and envp, journal, and spawn. An early return leaves *out untouched.
  std::string machinePath;
  if (const int status = toMachinePath(program, &machinePath); status != ERROR_SUCCESS) return status;
  if (const int status = checkRunnable(machinePath); status != ERROR_SUCCESS) return status;
  const std::optional<machine::ResolvedPath> resolved = machine::resolve(machinePath, machine::follow(), true);
  if (!resolved) return ERROR_FILE_NOT_FOUND;

  SpawnActions actions;
  machine::UniqueFd childOutput;
  machine::UniqueFd outputPipe;
  if (options.output == OutputTo::File) {
    std::string outputPath;
    if (const int status = toMachinePath(options.outputFile, &outputPath); status != ERROR_SUCCESS) return status;
    // The output file is created or emptied before the spawn, so a spawn that fails later can
    // still leave it empty.
    childOutput.reset(machine::open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!childOutput.valid()) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
    actions.sendOutputTo(childOutput.get());
  } else if (options.output == OutputTo::Pipe) {
    int pipeEnds[2] = {-1, -1};
    // Both ends are close-on-exec. The dup2 actions give the child standard output and error
    // without that flag, so those are the only write ends it keeps across exec. The parent's read
    // end goes into *out.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return ERROR_ACCESS_DENIED;
    outputPipe.reset(pipeEnds[0]);
    childOutput.reset(pipeEnds[1]);
    actions.sendOutputTo(childOutput.get());
  }

  std::vector<std::string> argumentTexts;
  for (const std::wstring& argument : arguments) argumentTexts.push_back(wideToUtf8(argument));
  std::vector<char*> argv;
  // argv and envp point into argumentTexts and environmentTexts, which must stay alive until
  // posix_spawn returns.
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts = childEnvironment(program, options.commandLine, currentFolder);
  std::vector<char*> envp;
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  // The journal entry is written before the spawn; when it cannot be written, nothing starts.
  if (!machine::journal("process", wideToUtf8(journalLineOf(program, options)))) return ERROR_ACCESS_DENIED;
  const std::string hostPath = resolved->hostPath();
  // The kernel hands a script's interpreter the path it executed, "/proc/self/fd/<folder>/<name>":
  // the folder's descriptor must stay open across exec for the interpreter to read the script.
  actions.keepOpen(resolved->parentFd());
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, hostPath.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  if (error != 0) {
    return error == ENOEXEC ? ERROR_BAD_EXE_FORMAT : error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  }
  out->pid = pid;
  out->outputPipe = std::move(outputPipe);
  return ERROR_SUCCESS;
}

}  // namespace

int32_t exitCodeFromWaitStatus(int status) {
  // A death by signal becomes 0xC0000000 with the signal number in the low bits: signal 11 gives
  // 0xC000000B, a negative int32.
  if (WIFSIGNALED(status)) return static_cast<int32_t>(0xC0000000u | static_cast<uint32_t>(WTERMSIG(status)));
  const int code = WEXITSTATUS(status);
  // Exit statuses of 128 and above read as negative: 255 gives -1 and 200 gives -56.
  return code >= 128 ? code - 256 : code;
}

// Closes the pipe and reaps the child only if it has already ended; a child that is still running
// is left running.
Process::~Process() {
  if (pipe_ >= 0) ::close(pipe_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, WNOHANG);
  }
}

// Reads what the child wrote for at most `timeoutMs`; false once the pipe is closed.
bool Process::drain(int timeoutMs) {
  if (pipe_ < 0) return false;
  pollfd poller{pipe_, POLLIN, 0};
  // A poll timeout or a poll error reports the pipe as still open.
  if (::poll(&poller, 1, timeoutMs) <= 0) return true;
  char buffer[4096];
  const ssize_t got = ::read(pipe_, buffer, sizeof buffer);
  if (got > 0) {
    output_.append(buffer, static_cast<size_t>(got));
    return true;
  }
  // Interrupted or would-block reads keep the pipe. End of file or any other error closes it and
  // clears pipe_.
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  ::close(pipe_);
  pipe_ = -1;
  return false;
}

uint32_t Process::wait(uint32_t timeoutMs) {
  // pid_ <= 0 means a built-in or a child that was already reaped. That counts as ended unless
  // exitCode_ still holds STILL_ACTIVE.
  if (pid_ <= 0) return exitCode_ == STILL_ACTIVE ? WAIT_FAILED : WAIT_OBJECT_0;
  const bool forever = timeoutMs == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  for (;;) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Works in slices of at most 20 ms. While the pipe is open, the poll in drain is the pause;
    // otherwise it sleeps at most 5 ms. A timeout of 0 makes one check and then returns
    // WAIT_TIMEOUT.
    const int slice = forever ? 20 : static_cast<int>(std::clamp<long long>(remaining, 0, 20));
    if (pipe_ >= 0) {
      (void)drain(slice);  // at the end of the output the pipe is closed and pipe_ is -1
    } else if (slice > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 5)));
    }
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // After reaping, drain runs until the pipe reports its end, so output() holds everything the
      // child wrote.
      while (drain(100)) {
      }
      exitCode_ = exitCodeFromWaitStatus(status);
      pid_ = -1;
      return WAIT_OBJECT_0;
    }
    // EINTR leads to a retry; any other waitpid failure ends the wait as WAIT_FAILED.
    if (done < 0 && errno != EINTR) return WAIT_FAILED;
    if (!forever && Clock::now() >= deadline) return WAIT_TIMEOUT;
  }
}

int createProcess(const StartOptions& options, std::unique_ptr<Process>* out) {
  out->reset();
  const std::vector<std::wstring> arguments = splitCommandLine(options.commandLine);
  // A non-empty applicationName overrides the command line's first token.
  const std::wstring& token = options.applicationName.empty() ? arguments[0] : options.applicationName;
  if (token.empty()) return ERROR_INVALID_PARAMETER;
  std::wstring currentFolder = currentDirectory();
  if (!options.currentDirectory.empty()) {
    if (const int status = fullPath(options.currentDirectory, &currentFolder); status != ERROR_SUCCESS) return status;
  }
  std::wstring program;
  if (const int status = findProgram(token, currentFolder, &program); status != ERROR_SUCCESS) return status;

  std::unique_ptr<Process> process(new Process());
  process->program_ = program;
  // A built-in is journaled and run to completion before createProcess returns. Its Process
  // therefore has no pid and already holds its exit code and output.
  if (const BuiltIn builtIn = builtInOf(program); builtIn != BuiltIn::None) {
    if (!machine::journal("process", wideToUtf8(journalLineOf(program, options)))) return ERROR_ACCESS_DENIED;
    process->exitCode_ = runBuiltIn(builtIn, arguments, options, &process->output_);
  } else {
    SpawnedProgram spawned;
    if (const int status = spawnProgram(program, arguments, options, currentFolder, &spawned); status != ERROR_SUCCESS) {
      return status;
    }
    process->pid_ = spawned.pid;
    // release hands the read end to the Process, and drain or the destructor closes it.
    process->pipe_ = spawned.outputPipe.release();
  }
  *out = std::move(process);
  return ERROR_SUCCESS;
}

}  // namespace winplat
