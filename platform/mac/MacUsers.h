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

struct ConsoleUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// name, uid, gid and home (a machine path; none for a user without one), as machine.conf
// holds them.
using UserInfo = machine::UserEntry;

// The user logged in at the console; nullopt at the login window (or no image).
std::optional<ConsoleUser> consoleUser();

std::optional<UserInfo> userById(uid_t uid);
std::optional<UserInfo> userByName(std::string_view name);

}  // namespace macplat
