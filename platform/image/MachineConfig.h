// The image's "machine.conf": what the real machine keeps outside files.
//
// An INI file in "<image>/.machine/machine.conf". Sections and keys (names compared
// without regard to case, values trimmed; lines starting with "#" or ";" are comments; there
// is no quoting: a value runs to the end of its line):
//
//   [machine]
//   os = macos | windows            (default macos)
//   os_version = 10.15.7            (default 10.15.7 on macOS, 10.0.19045 on Windows)
//   64bit = 1                       (default 1)
//   console_user = alice            (default none: the login window)
//   euid = 0                        (the process's starting effective user, default 0)
//   ansi_codepage = 1252            (default 1252)
//   oem_codepage = 437              (default 437)
//   console_codepage = 437          (console input and output code page; default: the OEM one)
//   process_bits = 32               (width of the Windows programs, 32 or 64; default 32)
//   session_id = 1                  (Windows log-on session of the programs; default 1)
//
//   [user alice]                    one section per user; root (0, 0, /var/root; no home on
//   uid = 501                       Windows) is built in and a [user root] section replaces it
//   gid = 20                        (uid and gid required)
//   home = /Users/alice             (optional, a machine path)
//
//   [environment]      NAME = value       environment defaults of the target machine
//   [shell_folders]    NAME = path        shell folders by name (Windows; taken as written);
//                                          "csidl_<n>" and "csidl_<n>_default" are the current
//                                          and default paths of folder number <n>; an empty
//                                          value says the machine has no such folder
//   [processes]        running = a, b     names of running processes (repeatable, appended)
//                      unstoppable = a, b names of running processes that refuse to be ended
//                                          (access is denied; repeatable, appended)
//   [locked_files]     path = <machine path>   (repeatable) files that are in use: unlink,
//                                          rmdir, rename and removeTree of them fail with EBUSY
//   [volumes]          <mount point> = <volume name>
//   [scripted_process <executable machine path>]
//   exit = 0                          the result the process runner returns for it
//   stdout = text                     ("\n", "\t" and "\\" stand for a line break, a tab and
//                                     a backslash)
//
// Shell folders a Windows image does not name get the system's standard paths, current and
// default alike, as a real machine always has them (addShellFolderDefaults): with W the
// environment's WINDIR (default C:\Windows), P "C:\Program Files (x86)" for 32-bit programs
// on a 64-bit machine and "C:\Program Files" otherwise, X "C:\Program Files (x86)" on a 64-bit
// machine and "C:\Program Files" otherwise, and U the environment's USERPROFILE (else
// C:\Users\<console_user>; without either, the user's folders stay unset):
//   20 W\Fonts            23 C:\ProgramData\Microsoft\Windows\Start Menu\Programs
//   35 C:\ProgramData     37 W\System32 (the colour folder is W\System32\spool\drivers\color)
//   38 P                  41 W\SysWOW64 on a 64-bit machine, else W\System32
//   42 X                  43 P\Common Files        44 X\Common Files
//   46 C:\Users\Public\Documents
//   40 U   5 U\Documents   6 U\Favorites   21 U\AppData\Roaming\Microsoft\Windows\Templates
//   26 U\AppData\Roaming   28 U\AppData\Local   39 U\Pictures
//
// A missing file gives the defaults. A malformed line fails with an error naming the file,
// the line and the key ("<file>:<line>: <key>: <what>"; for a bad line without a key, the
// line's text stands for the key): an unknown section or key, a value of the wrong kind, a
// relative machine path, a user defined twice or without uid or gid, a console_user without
// a [user] section.
//
// Thread safety: load() and the accessors may be called from any thread.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct UserEntry {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::optional<std::string> home;
};

struct ScriptedProcess {
  int exitStatus = 0;
  std::string standardOutput;
};

struct MachineConfig {
  std::string os = "macos";
  std::string osVersion;
  bool is64Bit = true;
  std::optional<std::string> consoleUser;
  uid_t startingEuid = 0;
  int ansiCodePage = 1252;
  int oemCodePage = 437;
  int consoleCodePage = 0;  // 0: the OEM code page
  int processBits = 32;
  int sessionId = 1;
  std::vector<UserEntry> users;  // root first
  std::map<std::string, std::string> environment;
  std::map<std::string, std::string> shellFolders;
  std::vector<std::string> runningProcesses;
  std::vector<std::string> unstoppableProcesses;
  std::vector<std::string> lockedFiles;
  std::map<std::string, ScriptedProcess> scriptedProcesses;
  std::map<std::string, std::string> volumes;

  [[nodiscard]] const UserEntry* userById(uid_t uid) const;
  [[nodiscard]] const UserEntry* userByName(std::string_view name) const;
};

// Parses INI text; `fileName` only names the source in errors. On failure returns nullopt
// and stores "<file>:<line>: <key>: <what>" in *error.
[[nodiscard]] std::optional<MachineConfig> parseMachineConfig(std::string_view text, std::string_view fileName,
                                                              std::string* error);

// Adds the standard shell folders (above) that `config` does not name.
void addShellFolderDefaults(MachineConfig& config);

// The configuration of the current image, read once per process and cached (read again when
// MACHINE_IMAGE names another image); the defaults when the image has no machine.conf or no
// image is set. A malformed or unreadable file is reported on standard error
// ("machine image: <error>; using the defaults") once per load and the defaults are used, so
// that nothing acts on half a configuration; requireImage() (MachineImage.h) then refuses.
// reloadMachineConfig() drops the cache (tests change the file). A reference handed out stays
// valid for the life of the process.
[[nodiscard]] const MachineConfig& machineConfig();
void reloadMachineConfig();

// Why the current image's machine.conf was not used: "<file>:<line>: <key>: <what>", or the
// file and why it could not be read. Empty when it was read, or is missing, or no image is set.
[[nodiscard]] std::string machineConfigError();

}  // namespace machine
