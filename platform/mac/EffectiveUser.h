// The process's effective user id, simulated: tests run as root, and a real seteuid would
// lock them out of their own fixtures. Every switch is recorded in the image's journal
// (kind "seteuid", detail "<from> -> <to>") and in an in-process history, and a switch can be
// made to fail.
//
// The state is process-wide (this library is shared by every module of the process, as the
// system's own libraries are). Safe for concurrent use.
#pragma once

#include <sys/types.h>

#include <vector>

namespace macplat {

// Starts at 0 when the environment variable MACHINE_EUID is "0" (a copy started through
// the authorization service), else at machine.conf's "euid" (default 0), read when first
// needed after a reset.
[[nodiscard]] uid_t geteuid();

// Returns 0 and switches (also to the current user, which is recorded like any switch).
// Returns -1 without switching: errno EPERM when a failure was scripted, EIO when the switch
// cannot be journaled (no image, or the journal cannot be written), since an unrecorded
// switch would hide what a run did.
[[nodiscard]] int seteuid(uid_t uid);

// Every uid passed to a successful seteuid, in order.
[[nodiscard]] std::vector<uid_t> euidHistory();

// Test hooks: the next `count` calls of seteuid to `uid` fail (count < 0: all of them;
// 0: none any more).
void failSeteuidTo(uid_t uid, int count = -1);
// Resets the effective user to machine.conf's value and clears history and failures.
void resetEffectiveUser();

}  // namespace macplat
