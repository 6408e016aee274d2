// The run's one judgement of the user at the console (with nobody there, of the home the run
// then works in, root's): who it is, and whether a cleaner running as root may work in that
// user's folders (it makes them in the home as that user, gives them to the user, and removes
// below it what the removal list names). The application judges at start-up, and every later
// look-up in the user's folders (both builds of the folder look-up, the folder tokens, the log
// folders, the window) takes this same verdict: one run never reaches two, and no look-up walks
// the users table and the homes again.
//
// A verdict belongs to the machine configuration it was judged from, which a process reads
// once (machine::machineConfig()): another configuration (another image, a test's reload)
// gets a verdict of its own. The state is process-wide, shared by every module of the process
// (the host-file library loaded at run time included), as the system's own libraries are.
//
// Thread safety: may be called from any thread; a verdict handed out is never changed or freed.
#pragma once

#include <optional>
#include <string>

#include "platform/mac/MacUsers.h"
#include "platform/mac/ProtectedFolders.h"

namespace macplat {

struct ConsoleUserVerdict {
  // The console user as the users table gave it; none at the login window.
  std::optional<ConsoleUser> user;
  // Why the users table does not tell its users apart (usersTableConflict): a look-up in the
  // user's folders might then find another entry's home than the one judged.
  std::optional<std::string> usersTableConflict;
  // Why the console user's home is refused (homeRefusal); None when it is usable, and when
  // there is no home to judge (no console user, no home, or a users table in conflict).
  HomeRefusal homeRefusal = HomeRefusal::None;

  // With nobody at the console the run works in root's folders, in the home the users table
  // names for root. Root's own home (isRootsOwnHome) is the system's; any other is judged as a
  // user's home would be: that home, and why it is refused (None when it is usable). Unset, and
  // None, with a console user, with a users table in conflict, and when root's home of record
  // is its own or none.
  std::optional<std::string> rootsOtherHome;
  HomeRefusal rootsOtherHomeRefusal = HomeRefusal::None;

  // True when the console user has a home of record.
  bool hasHome() const { return user && user->home && !user->home->empty(); }
  // True when a cleaner running as root may work in the console user's folders: there is a
  // console user, the users table tells its users apart, and the user's home is refused for
  // no reason. A user without a home has no folders to work in.
  bool mayWorkInFolders() const { return hasHome() && !usersTableConflict && homeRefusal == HomeRefusal::None; }
};

// The verdict of this run (of the current machine configuration), judged on the first call.
const ConsoleUserVerdict& consoleUserVerdict();

}  // namespace macplat
