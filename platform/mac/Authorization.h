// Privilege elevation through the system's authorization service: an authorization is
// created, the right is asked for into it, and a tool is run with it. Nothing is asked of a
// person inside an image: the answers are scripted, by a test hook or by the image's state
// file ".machine/authorization", one line: "allow", "cancel", or a status number answer the
// request for a right; "create <status>" makes the creation of the authorization fail with
// that status. With neither, the authorization is created and the request counts as cancelled
// by the user. Every request is written to the journal (kind "authorization", detail
// "<right> -> <status>"), every privileged run too (kind "privileged", detail: the tool and its
// arguments joined by spaces).
//
// A privileged run really starts the tool, when it lies inside the image, with the simulated
// effective user 0 (environment variable MACHINE_EUID, read by EffectiveUser.h): this is how
// the application starts its own elevated copy.
//
// Thread safety: every function may be called from any thread; the script is process-wide.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace macplat {

inline constexpr int kAuthorizationSuccess = 0;
inline constexpr int kAuthorizationCanceled = -60006;
inline constexpr int kAuthorizationInternal = -60008;
inline constexpr int kAuthorizationToolExecuteFailure = -60031;

// One authorization: what a right is asked for into and a privileged run is made with.
class Authorization {
 public:
  Authorization(const Authorization&) = delete;
  Authorization& operator=(const Authorization&) = delete;

 private:
  Authorization() = default;
  friend int createAuthorization(std::unique_ptr<Authorization>* out);
};

// Creates an authorization with no rights. On success stores it in *out (the caller owns it)
// and returns 0. On failure stores nullptr in *out and returns the status: the scripted one,
// or kAuthorizationInternal without an image.
[[nodiscard]] int createAuthorization(std::unique_ptr<Authorization>* out);

// Asks for `right` into `authorization`, with user interaction allowed. Returns the scripted
// status (see above); kAuthorizationInternal without an image or when the request cannot be
// journaled.
[[nodiscard]] int copyAuthorizationRights(const Authorization& authorization, std::string_view right);

// Starts the tool at the machine path `tool` as the administrator, with the tool's path as
// argv[0] followed by `arguments`. Without `outputPipe` the child shares this process's
// standard streams; with it, the child's standard output is a pipe whose reading end is
// stored in *outputPipe (the caller closes it). On success stores the child's id in *child
// and returns 0. Returns kAuthorizationToolExecuteFailure, with *child and *outputPipe -1,
// when the tool is not inside the image or cannot be started, and kAuthorizationInternal when
// the run cannot be journaled.
[[nodiscard]] int executeWithPrivileges(const Authorization& authorization, std::string_view tool,
                                        const std::vector<std::string>& arguments, pid_t* child,
                                        int* outputPipe = nullptr);

// Test hook: the status the next requests for a right answer with (nullopt: back to the state
// file).
void setAuthorizationAnswer(std::optional<int> status);

}  // namespace macplat
