// Starting programs of the target machine from the image.
//
// A program is an executable stored in the image under its Windows name ("Wendle.exe"): a
// Linux ELF file or a script. It is started with posix_spawn, with argv split from the
// command line by the C runtime's rules (CommandLine.h) and these environment variables
// besides the inherited ones: MACHINE_EXE (its own Windows path), MACHINE_CMDLINE (the raw
// command line, for programs that split it themselves) and MACHINE_WINDOWS_CWD (its current
// folder). Each start writes one journal line: kind "process", detail the program's full
// Windows path, a blank and the command line.
//
// Two programs are built in rather than started, because the image holds no Windows system
// programs: "taskkill.exe" with "/IM <image>" or "/FI \"IMAGENAME eq <image>\"" (journal kind
// "kill", detail the image name; result 0 when machine.conf lists the process as running,
// else 128, the target's "not found"; 1 when machine.conf lists it as unstoppable (access is
// denied), and when the journal cannot be written, which counts as a kill that did not
// happen) and the
// command interpreter "cmd.exe" with "/c": "copy [/y] <from> <to>" copies through Files.h
// (0 on success, 1 on failure), anything else is split and started as one program, without
// interpreting metacharacters (&, |, <, > are plain arguments), and its exit code is cmd's.
//
// Exit codes: Linux keeps 8 bits, so a status from 128 to 255 reads back as status - 256
// (-1 and -4 survive); a program killed by a signal reports 0xC0000000 | signal. Codes above
// 255 cannot cross a Linux exit status; tests read such results another way.
//
// Thread safety: createProcess may be called from any thread; one Process is used by one
// thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace winplat {

inline constexpr int32_t STILL_ACTIVE = 259;

enum class OutputTo { Inherit, File, Pipe };

struct StartOptions {
  // Full path of the program; empty: the first token of the command line, searched for.
  std::wstring applicationName;
  std::wstring commandLine;
  // The child's current folder; empty: this process's.
  std::wstring currentDirectory;
  // Where standard output and error go. With File, `outputFile` is created or truncated; with
  // Pipe, Process::output() holds what the child wrote once wait() saw it end.
  OutputTo output = OutputTo::Inherit;
  std::wstring outputFile;
};

class Process {
 public:
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Waits at most `timeoutMs` (INFINITE of NamedMutex.h: without limit). Returns WAIT_OBJECT_0
  // when the program has ended, WAIT_TIMEOUT, or WAIT_FAILED.
  [[nodiscard]] uint32_t wait(uint32_t timeoutMs);
  // STILL_ACTIVE while it runs, then its exit code.
  [[nodiscard]] int32_t exitCode() const { return exitCode_; }
  // What the program wrote to standard output and error with OutputTo::Pipe.
  [[nodiscard]] const std::string& output() const { return output_; }
  // The full Windows path of the program started.
  [[nodiscard]] const std::wstring& program() const { return program_; }

 private:
  friend int createProcess(const StartOptions& options, std::unique_ptr<Process>* out);
  Process() = default;
  [[nodiscard]] bool drain(int timeoutMs);

  pid_t pid_ = -1;
  int pipe_ = -1;
  int32_t exitCode_ = STILL_ACTIVE;
  std::string output_;
  std::wstring program_;
};

// Starts a program. The program is the application name, or the first token of the command
// line (in quotes, or up to the first blank: never longer prefixes of an unquoted path with
// blanks), ".exe" added when it has no extension. A bare name is searched for in the
// starting program's folder, the current folder, System32 (redirected as for any path), then
// the folders of PATH (Environment.h); a name with a folder is taken as it is.
// On success stores the process in *out and returns 0. Otherwise *out is null and the status
// is ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT
// (neither an ELF file nor a script), ERROR_INVALID_PARAMETER (an empty command line) or a
// path status.
[[nodiscard]] int createProcess(const StartOptions& options, std::unique_ptr<Process>* out);

// The exit code a Linux wait status stands for (see above).
[[nodiscard]] int32_t exitCodeFromWaitStatus(int status);

}  // namespace winplat
