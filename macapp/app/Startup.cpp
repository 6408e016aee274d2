#include "macapp/app/Startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "macapp/app/AuthExec.h"
#include "macapp/app/ConsoleUserHome.h"
#include "macapp/app/KRVTInstallersController.h"
#include "macapp/cleanuplist/CreateCleanup.h"
#include "macapp/cleanuplist/ParseCleanup.h"
#include "macapp/support/AppLog.h"
#include "macapp/support/ErrorHint.h"
#include "platform/image/MachineFs.h"
#include "platform/mac/Bundle.h"
#include "platform/mac/ConsoleUserVerdict.h"
#include "platform/mac/EffectiveUser.h"

namespace {

constexpr const char* kProgramName = "Korvo Skyvault Cleaner Tool";
constexpr const char* kLogBelowHome = "/Library/Logs/Korvo Skyvault Cleaner Tool.log";
constexpr const char* kEndBanner = "***************End Session*****************";

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += length;
  }
  return true;
}

void printExitCode() {
  std::printf("Exit Code: 0\n");
  std::fflush(stdout);
}

// Makes the folders of a log below the process user's own home that a fresh system lacks
// (root's home has no Library/Logs until something makes it). The home itself is never made,
// and nothing below it is reached through a link.
void makeOwnLogFolder() {
  const std::string home = processUserHome();
  if (!machine::isDirectory(home)) return;
  for (const char* folder : {"/Library", "/Library/Logs"}) {
    if (machine::mkdir(home + folder, 0755, machine::noFollow(home)) != 0 && errno != EEXIST) return;
  }
}

}  // namespace

bool CleanerRunner::performCleanup(std::string_view title, krvt::RunLedger& ledger) {
  KRVTInstallersController controller;
  return controller.initializeListAndPerformCleanup(title, ledger);
}

bool CleanerRunner::runCleanupList(std::string_view path) {
  ParseCleanup parser(path);
  return parser.runCleanup();
}

ApplicationLog applicationLogPath() {
  ApplicationLog log;
  if (const macplat::ConsoleUserVerdict& verdict = macplat::consoleUserVerdict();
      verdict.hasHome() && verdict.user->name.size() < 1024 && isValidUtf8(verdict.user->name)) {
    log.path = consoleUserHome() + kLogBelowHome;
    log.owner = ApplicationLog::Owner{verdict.user->uid, verdict.user->gid};
    return log;
  }
  // "~" of the user the process runs as. The log then stays that user's: handing root's file
  // to the console user would give them a file in root's home.
  log.path = processUserHome() + kLogBelowHome;
  return log;
}

bool redirectStandardErrorToLog(const ApplicationLog& log) {
  if (!log.owner) makeOwnLogFolder();
  // The log lies in a folder its user can write; a link planted there must not make root
  // append to (or hand over) another file, nor a pipe hold every elevated run: the open
  // refuses both, and a second name of another file, at once.
  const int fd = machine::open(log.path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644,
                               machine::noFollow());
  if (fd < 0) return false;
  struct stat status {};
  const uid_t expectedOwner = log.owner ? log.owner->uid : 0;
  if (::fstat(fd, &status) != 0 || (status.st_uid != 0 && status.st_uid != expectedOwner)) {
    ::close(fd);
    errno = EPERM;
    return false;
  }
  if (log.owner && ::fchown(fd, log.owner->uid, log.owner->gid) != 0) {
    // Ownership is a courtesy to the user reading the log; the log still works without it.
  }
  if (::dup2(fd, STDERR_FILENO) < 0) {
    ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

void runCleaner(const CommandLineArguments& arguments, const std::string& logPath, CleanerRunner& runner) {
  if (arguments.mode != SILENT_MODE) {
    krvt::appLog("Mode=UI mode");
    // The window always takes its course; the answer is only a createCleanup run's.
    static_cast<void>(runner.runApplication(ApplicationRun::Window));
    return;
  }
  krvt::appLog("Mode=Silent mode");
  bool failed = false;
  switch (arguments.action) {
    case REMOVE_ALL:
      krvt::appLog("Action=REMOVE_ALL");
      {
        // One group is one run, also when it cleans two titles: what the first could not
        // settle stays known to the second.
        krvt::RunLedger ledger;
        for (const std::string& title : removeAllTitles(arguments.removeAllGroup)) {
          // The cause that kept one group from starting (the removal list, a backup) holds for
          // the next one as well.
          failed = !runner.performCleanup(title, ledger);
          if (failed) break;
        }
      }
      if (!failed) printExitCode();
      break;
    case REMOVE_SELECTED: {
      krvt::appLog("Action=REMOVE_SELECTED");
      struct stat status {};
      if (arguments.value.empty() || machine::stat(arguments.value, &status) != 0 || S_ISDIR(status.st_mode)) {
        krvt::appLog("ERROR: '%@' path either does not exist or not a file.", {arguments.value});
        failed = true;
        break;
      }
      if (const std::optional<std::string> refusal = cleanupListRefusal(arguments.value)) {
        krvt::appLog("ERROR: '%@' in xml file '%@'.", {*refusal, arguments.value});
        failed = true;
        break;
      }
      failed = !runner.runCleanupList(arguments.value);
      if (!failed) printExitCode();
      break;
    }
    case CREATE_CLEANUP: {
      krvt::appLog("Action=CREATE_CLEANUP");
      struct stat status {};
      if (arguments.value.empty() || machine::stat(arguments.value, &status) != 0 || !S_ISDIR(status.st_mode)) {
        krvt::appLog("ERROR: '%@' path either does not exist or not a folder.", {arguments.value});
        failed = true;
        break;
      }
      CreateCleanup::setLogFilePath(logPath);
      CreateCleanup::setOnlyShowEULAandCreateCleanup(arguments.value);
      // The licence window writes the list and prints its line; a run that ends without it
      // still owes the script an answer.
      failed = !runner.runApplication(ApplicationRun::CreateCleanup);
      break;
    }
    case NO_ACTION: break;
  }
  if (failed) krvt::printErrorHint(logPath);
  krvt::appLog(kEndBanner);
}

int runApplicationEntry(int argc, char** argv, CleanerRunner& runner) {
  if (macplat::geteuid() != 0) {
    AuthExec exec;
    if (exec.preAuthorize() == 0) {
      std::vector<std::string> arguments;
      for (int i = 0; i < argc; ++i) {
        if (argv[i] != nullptr && isValidUtf8(argv[i])) arguments.emplace_back(argv[i]);
      }
      exec.setArguments(std::move(arguments));
      const std::optional<macplat::Bundle> bundle = macplat::Bundle::main();
      exec.setCommand(bundle ? bundle->executablePath() : std::string());
      // The copy's status is the run's: a copy that refused the machine ends this one with 1 too.
      if (exec.execute() && WIFEXITED(exec.waitStatus())) return WEXITSTATUS(exec.waitStatus());
    }
    return 0;
  }
  // The run makes the console user's folders in their home as that user and removes what the
  // list names below a home: a home that is or holds a system folder or another user's home
  // would turn both on them, and a users table that gives one name or uid two entries would
  // have the folders found in another home than the one judged. Even the log would be made
  // there. The console user is judged here, once: every later look-up takes this verdict.
  const ConsoleUserReport report = consoleUserReport();
  if (const std::optional<std::string>& refusal = report.refusal) {
    std::fprintf(stderr, "%s: %s; refusing to touch this machine\n", kProgramName, refusal->c_str());
    return 1;
  }
  // A home that is missing or someone else's folder is not entered, the log's folders included
  // (they would make the home, or hand its folders to the user), and a user without a home has
  // none: root's own home stands in for neither. The machine-wide steps still run, and the log
  // stays on standard error.
  const std::optional<std::string>& unusableHome = report.foldersUnusable;
  const ApplicationLog log = applicationLogPath();
  if (unusableHome) {
    krvt::appLog("ERROR: %@: the log stays on standard error, and the steps in that user's folders are skipped "
                 "(the folder tokens of the user's folders such as [UserLibrary], the credential store ruz.db, "
                 "the user's preference files and logs)",
                 {*unusableHome});
  } else if (redirectStandardErrorToLog(log)) {
    krvt::appLog("***************Starting New Session*****************");
    if (const std::optional<macplat::Bundle> bundle = macplat::Bundle::main()) {
      if (const std::optional<std::string> version = bundle->info("CFBundleShortVersionString")) {
        krvt::appLog("Cleaner tool Version: %@", {*version});
      }
    }
  } else {
    krvt::appLog("ERROR: Failed to create log file");
  }
  runCleaner(sharedCommandLineArguments(argc, argv), log.path, runner);
  return 0;
}
