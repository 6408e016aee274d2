// The start of the application: elevation, the log file in the console user's Library, and
// the one silent action or the window.
//
// Main thread only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macapp/app/CommandLineArguments.h"
#include "macapp/support/RunLedger.h"

// What the application's main loop is run for: the window, or in a createCleanup run the
// licence window followed by the list.
enum class ApplicationRun { Window, CreateCleanup };

// What runCleaner hands work to; the default runs the real controller and cleanup list.
class CleanerRunner {
 public:
  virtual ~CleanerRunner() = default;
  // The silent controller's initializeListAndPerformCleanup for one group title, with the
  // group's ledger: false when the clean-up did not get under way.
  [[nodiscard]] virtual bool performCleanup(std::string_view title, krvt::RunLedger& ledger);
  // ParseCleanup's runCleanup for the list at a machine path.
  [[nodiscard]] virtual bool runCleanupList(std::string_view path);
  // The application's main loop for `run`. Returns true when the run took its course, false
  // when a createCleanup run ended without it (no licence to show, or the licence left
  // unanswered). The window is used through the terminal front end on standard input and
  // output, and the end banner is logged once when it ends.
  [[nodiscard]] virtual bool runApplication(ApplicationRun run);
};

// The log of the elevated run, and who gets to own it.
struct ApplicationLog {
  struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
  };
  std::string path;            // a machine path
  std::optional<Owner> owner;  // none: the owner is left alone
};

// "<console user's home>/Library/Logs/Korvo Skyvault Cleaner Tool.log", the console user being
// the run's (macplat::consoleUserVerdict); without a console user (or one without a home) the
// same below the home of the user the process runs as, owned by nobody new.
ApplicationLog applicationLogPath();

// Appends standard error to the log. A log without an owner lies below the home of the user
// the process runs as: the folders Library and Library/Logs missing there are made first
// (never in a console user's home). The file is opened without following a link and must be
// a regular file with one name, owned by root or by the log's owner; it is then given to the
// owner through its descriptor. Only then is it placed on descriptor 2; on any failure
// descriptor 2 stays as it was and false is returned.
bool redirectStandardErrorToLog(const ApplicationLog& log);

// Runs the window or the one silent action of `arguments`, prints the result line of a silent
// action on standard output, and logs the end banner (not after the window, whose closing
// logs it). A removal that got under way prints "Exit Code: 0", whatever its steps logged: a
// script reads the line as "the run took its course". The error hint is printed instead when
// the folder or the cleanup list is unusable, when the cleanup list's run reports failure, or
// when a removeAll clean-up did not get under way (no usable product removal list, or a
// database backup that failed).
void runCleaner(const CommandLineArguments& arguments, const std::string& logPath, CleanerRunner& runner);

// The program entry after the pool: elevates or sets the log up and runs. As root it judges the
// console user first, once for the whole run. Returns the process's status: 0, or 1 when the
// run refuses the console user, or with nobody at the console root's home (both
// consoleUserReport().refusal), before anything else, with one line on standard error as for a
// machine it cannot work on. When the console user has no
// home, or a home that is missing or not theirs (consoleUserReport().foldersUnusable), the run
// goes on without the user's folders: the log is opened neither there nor in root's home but
// stays on standard error, which gets one ERROR line naming the user, why, and the steps
// skipped. Started without root, it returns the status its elevated copy ended with (0 when
// none ran).
int runApplicationEntry(int argc, char** argv, CleanerRunner& runner);
