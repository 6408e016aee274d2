// Users of the target Mac: the console user (SystemConfiguration) and the users table
// (getpwuid/getpwnam), read from the image's machine.conf. root (uid 0, gid 0, home
// "/var/root") is always a user, with or without an image.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/image/MachineConfig.h"

namespace macplat {

// The console user as one entry of the users table gives it: everything that works in that
// user's folders takes them from this one record.
struct ConsoleUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::optional<std::string> home;  // a machine path as the entry holds it; none without one
};

// name, uid, gid and home (a machine path; none for a user without one), as machine.conf
// holds them.
using UserInfo = machine::UserEntry;

// The user logged in at the console; nullopt at the login window (or no image).
[[nodiscard]] std::optional<ConsoleUser> consoleUser();

// The first entry with that uid, or exactly that name, as the system's own look-ups answer.
[[nodiscard]] std::optional<UserInfo> userById(uid_t uid);
[[nodiscard]] std::optional<UserInfo> userByName(std::string_view name);

// Why the users table does not tell its users apart, so that a look-up by name and one by uid
// may answer with different entries: "uid <n> has two entries, <a> and <b>", or "the names
// <a> and <b> are one name without regard to case" (the directory takes names for one as the
// disk does, DiskNames.h). nullopt when every uid and every name is one entry's.
[[nodiscard]] std::optional<std::string> usersTableConflict();

}  // namespace macplat
