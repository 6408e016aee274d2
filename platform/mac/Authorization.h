// Privilege elevation through the system's authorization service. Nothing is asked of a
// person inside an image: the answer to a request for a right is scripted, by a test hook or
// by the image's state file ".machine/authorization" (one line: "allow", "cancel", or a
// status number), and with neither the request counts as cancelled by the user. Every request
// is written to the journal (kind "authorization", detail "<right> -> <status>"), every
// privileged run too (kind "privileged", detail: the tool and its arguments joined by spaces).
//
// A privileged run really starts the tool, when it lies inside the image, with the simulated
// effective user 0 (environment variable MACHINE_EUID, read by EffectiveUser.h): this is how
// the application starts its own elevated copy.
//
// Thread safety: every function may be called from any thread; the script is process-wide.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace macplat {

inline constexpr int kAuthorizationSuccess = 0;
inline constexpr int kAuthorizationCanceled = -60006;
inline constexpr int kAuthorizationInternal = -60008;
inline constexpr int kAuthorizationToolExecuteFailure = -60031;

// Asks for `right` with user interaction allowed. Returns the scripted status (see above);
// kAuthorizationInternal without an image or when the request cannot be journaled.
int copyAuthorizationRights(std::string_view right);

// Starts the tool at the machine path `tool` as the administrator, with the tool's path as
// argv[0] followed by `arguments`, sharing this process's standard
// streams. On success stores the child's id in *child and returns 0. Returns
// kAuthorizationToolExecuteFailure, with *child -1, when the tool is not inside the image or
// cannot be started, and kAuthorizationInternal when the run cannot be journaled.
int executeWithPrivileges(std::string_view tool, const std::vector<std::string>& arguments, pid_t* child);

// Test hooks: the status the next requests answer with (nullopt: back to the state file).
void setAuthorizationAnswer(std::optional<int> status);

}  // namespace macplat
