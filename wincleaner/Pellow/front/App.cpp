#include "wincleaner/Pellow/front/App.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <csignal>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/win/Environment.h"
#include "platform/win/Files.h"
#include "platform/win/PathStrings.h"
#include "platform/win/ProtectedFolders.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"
#include "wincleaner/Pellow/core/Databases.h"
#include "wincleaner/Pellow/core/FolderTokens.h"
#include "wincleaner/Pellow/core/Messages.h"
#include "wincleaner/Pellow/core/PathChecks.h"
#include "wincleaner/Pellow/front/Backups.h"
#include "wincleaner/Pellow/front/CleanupList.h"
#include "wincleaner/Pellow/front/CommandLine.h"
#include "wincleaner/Pellow/front/Dialogue.h"
#include "wincleaner/Pellow/front/SilentRoads.h"

namespace pellow {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void onInterrupt(int) { gInterrupted = 1; }

// A data file of the program's folder as text: without a byte-order mark, line ends as "\n"
// (as a text-mode read gives it). nullopt when it cannot be read.
std::optional<std::string> readDataText(const std::string& windowsPath) {
  std::string machinePath;
  if (winplat::toMachinePath(winplat::utf8ToWide(windowsPath), &machinePath) != 0) return std::nullopt;
  const std::optional<std::string> bytes = machine::readFile(machinePath);
  if (!bytes) return std::nullopt;
  std::string_view text = *bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

// gScriptdir: the program's path made absolute, without its last component. The path is the
// first argument, or the one the system gives for the running program when that argument is
// empty or not a path the target takes. nullopt when neither gives a full path with a folder
// part: "" or a drive's root in its place would take the removal list, the licence texts and
// the tools the run starts as administrator from wherever those names then lead.
std::optional<std::string> programFolder(const std::vector<std::string>& arguments) {
  std::wstring program;
  const std::wstring given = arguments.empty() ? std::wstring() : winplat::utf8ToWide(arguments.front());
  if (given.empty() || winplat::fullPath(given, &program) != winplat::ERROR_SUCCESS) {
    std::wstring module;
    if (winplat::moduleFileName(&module) != winplat::ERROR_SUCCESS || !winplat::hasDriveRoot(module) ||
        winplat::fullPath(module, &program) != winplat::ERROR_SUCCESS) {
      return std::nullopt;
    }
  }
  if (!winplat::removeFileSpec(&program)) return std::nullopt;
  winplat::removeBackslash(&program);
  return winplat::wideToUtf8(program);
}

std::pair<int, int> windowsVersion() {
  const std::string& text = machine::machineConfig().osVersion;
  int major = 0;
  int minor = 0;
  std::sscanf(text.c_str(), "%d.%d", &major, &minor);
  return {major, minor};
}

// What a run cannot do without: a place for its log and the licence texts. The message goes to
// the console, and to the log when it is open.
[[noreturn]] void cannotRun(RunState& state, const std::string& text, int exitCode) {
  consoleWrite(state, "\n" + text + "\n");
  state.log.write(text, Kind::Error);
  state.log.closeLog();
  throw RunExit{exitCode, false};
}

// The profile of the user who runs and the two application-data folders below which a run
// deletes that user's trees: a value that is no folder of that user (the Windows folder or one
// below it, a system, program or users folder, the Default or Public profile, another user's
// profile, a folder outside the profile) would turn those deletes on what belongs to the system
// or to someone else. The environment values the run reads must also agree with the shell
// folders that name the same folders; before Vista the local folder is made from "APPDATA" and
// "LOCALAPPDATA" is not read. Values still holding their token name nothing.
void checkUserFolders(RunState& state, int failureCode) {
  using winplat::UserFolder;
  const winplat::ProtectedFolders folders;
  const std::optional<std::wstring> profile = winplat::environmentValue(L"USERPROFILE");
  const struct {
    const char* name;
    std::string folder;
    UserFolder which;
    bool fromEnvironment;
  } checked[] = {
      {"USERPROFILE", profile ? winplat::wideToUtf8(*profile) : std::string(), UserFolder::Profile, true},
      {"[UserRoamingAppData]", state.folders.userRoamingAppData, UserFolder::RoamingAppData, true},
      {"[UserLocalAppData]", state.folders.userLocalAppData, UserFolder::LocalAppData, state.folders.vistaOrLater},
  };
  for (const auto& [name, folder, which, fromEnvironment] : checked) {
    if (folder.empty() || folder.starts_with('[')) continue;
    const std::wstring wide = winplat::utf8ToWide(folder);
    std::optional<std::string> reason = folders.userFolderReason(which, wide);
    if (!reason && fromEnvironment) reason = folders.shellFolderDisagreement(which, wide);
    if (reason) {
      cannotRun(state, "The user's folder " + std::string(name) + " (" + folder + ") cannot be used: " + *reason +
                           ". Korvo Skyvault Cleaner Tool cannot continue.", failureCode);
    }
  }
}

// Start-up steps 1 to 6.
void startUp(RunState& state, const std::vector<std::string>& arguments, bool silent) {
  const std::optional<std::string> folder = programFolder(arguments);
  state.gScriptdir = folder.value_or("");
  std::optional<std::string> english;
  std::optional<std::string> japanese;
  if (folder) {
    english = readDataText(*folder + "\\en_US.txt");
    japanese = readDataText(*folder + "\\ja_JP.txt");
  }
  state.licenceEnglish = english.value_or("");
  state.licenceJapanese = japanese.value_or("");

  const auto [major, minor] = windowsVersion();
  state.osMajorVersion = major;
  state.osMinorVersion = minor;

  const unsigned input = state.console->inputCodePage();
  state.inputDecodingCodePage =
      input == 437 || input == 850 || input == 1252 ? input : state.console->ansiCodePage();

  state.folders = computeFolderValues(state);

  const int failureCode = silent ? -1 : 1;
  const std::string logPath = logPathFromEnvironment();
  if (logPath.empty()) {
    cannotRun(state, "The environment value TEMP is not set, so the log cannot be written. Korvo Skyvault "
                     "Cleaner Tool cannot continue.", failureCode);
  }
  if (const int status = state.log.open(logPath); status != 0) {
    cannotRun(state, "The log file " + logPath + " cannot be opened (Windows error " + std::to_string(status) +
                         "). Korvo Skyvault Cleaner Tool cannot continue.", failureCode);
  }
  if (!folder) {
    cannotRun(state, "The program's own folder cannot be found, so its data files and tools cannot be read. Korvo "
                     "Skyvault Cleaner Tool cannot continue.", failureCode);
  }
  state.log.write("Win OS Version: " + std::to_string(major) + "." + std::to_string(minor));
  state.log.write(std::string("Cleaner Tool version\t\t: ") + BINARY_VERSION);
  state.log.write("Cleanup source directory\t: " + state.gScriptdir);
  writeDirTokens(state);
  checkUserFolders(state, failureCode);

  for (const auto& [text, name] : {std::pair{&english, "en_US.txt"}, std::pair{&japanese, "ja_JP.txt"}}) {
    if (!*text) {
      cannotRun(state, "The licence text " + state.gScriptdir + "\\" + name +
                           " cannot be read. Korvo Skyvault Cleaner Tool cannot continue.", failureCode);
    }
  }
}

void openDatabases(RunState& state, const Generations& generations) {
  const std::string folder = databaseFolder();
  state.pdb = openDBAtPath(state, folder + "\\pdb.db", InstallerDatabase::Pdb);
  state.media = openDBAtPath(state, folder + "\\Media_db.db", InstallerDatabase::Media);
  state.vorn = openDBAtPath(state, folder + "\\vorn.db", InstallerDatabase::Vorn);
  generations.openNuvDb(state);
}

// Whatever of the databases and the newest generation's session is still open is closed,
// pdb.db committed first.
void closeDatabases(RunState& state, const Generations& generations) {
  for (std::unique_ptr<Db>* database : {&state.pdb, &state.media, &state.vorn}) {
    if (!*database) continue;
    try {
      if ((*database)->isOpen()) {
        (*database)->commit();
        (*database)->close();
      }
    } catch (const std::exception& error) {
      state.log.write(std::string("Ex: ") + error.what(), Kind::Warning);
    }
    database->reset();
  }
  generations.closeNuvDb(state);
}

[[noreturn]] void silentEnd(RunState& state) {
  if (state.log.errorEncountered()) message(state, "\nERROR. Refer log at: " + state.log.path(), true);
  consoleWrite(state, "\n");
  state.log.closeLog();
  throw RunExit{0, false};
}

void createCleanupRoad(RunState& state, std::string folder, const Generations& generations) {
  chooseLanguage(state);
  if (!acceptLicence(state)) {
    state.log.write("User has not accepted the EULA", Kind::Warning);
    return;
  }
  if (folder.ends_with('"')) {
    folder.pop_back();
  } else if (folder.ends_with(':')) {
    folder += '\\';
  }
  if (!isFolder(folder)) throw std::runtime_error(folder + " path either does not exist or not a folder.");
  state.log.write("Processing create cleanup in SILENT MODE");
  writeCleanupXml(state, folder, generations);
}

// The command-line block. Returns when the dialogue follows (a parser error, merge-module
// mode); every other end throws RunExit.
void commandLineBlock(RunState& state, const std::vector<std::string>& arguments, const Generations& generations) {
  state.gLanguage = "e";
  const auto fallBack = [&](const std::string& text) {
    state.log.write("ERROR: " + text, Kind::Error);
    state.log.write("Falling back to UI Mode.");
  };
  const ParsedCommandLine parsed = parseCommandLine(arguments);
  if (parsed.error) return fallBack(*parsed.error);
  state.log.write("args provided: " + describeOptions(parsed.options));
  if (!parsed.leftover.empty()) return fallBack("option " + parsed.leftover.front() + " not recognized");

  try {
    if (!parsed.options.empty() && parsed.options.front().name == kRemoveMergeModules) {
      const std::string& media = parsed.options.front().value;
      if (isFolder(media) && fileSizeAt(media + "\\Media_db.db")) {
        state.mergeModuleMode = true;
        state.mergeModuleMediaFolder = media;
        return;
      }
      const std::string text = "Remove Merge Modules: Invalid media path supplied " + media;
      message(state, text, true);
      throw std::runtime_error(text);
    }
    openDatabases(state, generations);
    const std::string first = parsed.options.empty() ? std::string() : parsed.options.front().name;
    const std::string value = parsed.options.empty() ? std::string() : parsed.options.front().value;
    if (first == kCreateCleanup) {
      createCleanupRoad(state, value, generations);
    } else if (first == kCleanupXML) {
      runCleanupXml(state, value, generations);
    } else if (first == kRemoveAll) {
      const std::optional<ParsedOption> second =
          parsed.options.size() > 1 ? std::optional(parsed.options[1]) : std::nullopt;
      if (!runRemoveAll(state, value, second, generations)) {
        closeDatabases(state, generations);
        return fallBack(value + " not recognized value.");
      }
    }
    closeDatabases(state, generations);
    silentEnd(state);
  } catch (const RunExit&) {
    closeDatabases(state, generations);
    throw;
  } catch (const std::exception& error) {
    closeDatabases(state, generations);
    state.log.write(std::string("ERROR: ") + error.what(), Kind::Error);
    message(state, "\nERROR. Refer log at: " + state.log.path(), true);
    consoleWrite(state, "\n");
    state.log.closeLog();
    throw RunExit{-1, false};
  }
}

}  // namespace

void installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns at once
  sigaction(SIGINT, &action, nullptr);
}

bool interruptPending() { return gInterrupted != 0; }

InterruptibleConsole::InterruptibleConsole(std::unique_ptr<Console> inner, int descriptor)
    : inner_(std::move(inner)), descriptor_(descriptor) {}

std::optional<std::string> InterruptibleConsole::readLine() {
  for (;;) {
    if (gInterrupted != 0) {
      gInterrupted = 0;
      throw Interrupted{};
    }
    pollfd input{descriptor_, POLLIN, 0};
    const int ready = ::poll(&input, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    return inner_->readLine();
  }
}

int run(const std::vector<std::string>& arguments, std::unique_ptr<Console> console, const Generations& generations) {
  RunState state;
  state.console = std::move(console);
  const bool silent = arguments.size() > 1;
  try {
    try {
      startUp(state, arguments, silent);
      if (silent) commandLineBlock(state, {arguments.begin() + 1, arguments.end()}, generations);
      interactiveStart(state, generations);
    } catch (const Interrupted&) {
      message(state, lookup(state, Msg::INFO_QUIT2), true);
      state.log.closeLog();
      throw RunExit{1, false};
    } catch (const std::exception& error) {
      state.log.write(std::string("ERROR: ") + error.what(), Kind::Error);
      state.log.closeLog();
      throw RunExit{-1, false};
    }
  } catch (const RunExit& exit) {
    state.log.closeLog();
    if (exit.waitForEnter) waitForEnter(state);
    return exit.code;
  }
}

}  // namespace pellow
