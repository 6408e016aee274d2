// The image's "machine.conf": what the real machine keeps outside files.
//
// An INI file in "<image>/.machine/machine.conf". Sections and keys (names compared
// without regard to case, values trimmed):
//
//   [machine]
//   os = macos | windows            (default macos)
//   os_version = 10.15.7            (default 10.15.7 on macOS, 10.0.19045 on Windows)
//   64bit = 1                       (default 1)
//   console_user = alice            (default none: the login window)
//   euid = 0                        (the process's starting effective user, default 0)
//   ansi_codepage = 1252            (default 1252)
//   oem_codepage = 437              (default 437)
//
//   [user alice]                    one section per user; root (0, 0, /var/root) is built in
//   uid = 501
//   gid = 20
//   home = /Users/alice             (optional)
//
//   [environment]      NAME = value       environment defaults of the target machine
//   [shell_folders]    NAME = path        shell folders by name (Windows)
//   [processes]        running = a, b     names of running processes
//   [locked_files]     path = <machine path>   (repeatable) files that are in use
//   [volumes]          <mount point> = <volume name>
//   [scripted_process <executable machine path>]
//   exit = 0, stdout = text           the result the process runner returns for it
//
// A missing file gives the defaults. A malformed line fails with an error naming the file,
// the line and the key.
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
  std::vector<UserEntry> users;  // root first
  std::map<std::string, std::string> environment;
  std::map<std::string, std::string> shellFolders;
  std::vector<std::string> runningProcesses;
  std::vector<std::string> lockedFiles;
  std::map<std::string, ScriptedProcess> scriptedProcesses;
  std::map<std::string, std::string> volumes;

  const UserEntry* userById(uid_t uid) const;
  const UserEntry* userByName(std::string_view name) const;
};

// Parses INI text; `fileName` only names the source in errors. On failure returns nullopt
// and stores "<file>:<line>: <key>: <what>" in *error.
std::optional<MachineConfig> parseMachineConfig(std::string_view text, std::string_view fileName,
                                                std::string* error);

// The configuration of the current image, read once per process and cached; the defaults
// when the image has no machine.conf or no image is set. A malformed file is reported on
// standard error once and the defaults are used, so that nothing acts on half a
// configuration. reloadMachineConfig() drops the cache (tests change the file).
const MachineConfig& machineConfig();
void reloadMachineConfig();

}  // namespace machine
