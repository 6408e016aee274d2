// The machine image: a folder that plays the target machine's file system.
//
// Code, logs, databases and XML hold machine paths ("/Library/Application Support/Korvo",
// "C:\Program Files (x86)\Common Files\Korvo"). This unit is the one place where a machine
// path becomes a host path, and it never hands out a host path outside the image:
//   - macOS paths map one to one below the image root;
//   - Windows paths ("C:\...", "C:/...", mixed and doubled separators) map below
//     "<image>/drives/<letter>/" and are matched without regard to case (the exact name
//     first, then a case-folded scan of the folder).
// The image is named by the environment variable MACHINE_IMAGE, which child processes and
// libraries loaded at run time inherit. Without it every destructive entry point refuses.
//
// The image folder is opened when first used, a component at a time from the host's root, and
// every path is then resolved from that descriptor; it is opened again only when
// MACHINE_IMAGE changes (or the folder was removed). So a link flipped on the way to the image
// afterwards moves nothing. An image path with a link in any component, or with a folder on
// the way (the image included) that others than its owner may write and that is not sticky,
// names no image: whoever may write there could flip such a link. A sticky "/tmp" is fine.
//
// Thread safety: every function may be called from any thread. MACHINE_IMAGE is read on each
// call, so a test may point it at a new image between operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace machine {

// errno value of an operation that would leave the image (through "..", a link, or a
// relative machine path). Distinct from every error a real file system gives.
inline constexpr int kOutsideImage = 0x4D49;  // "MI"
// errno value of an operation attempted while no image is set: nothing on the host is touched.
inline constexpr int kNoImage = 0x4D4A;

// Text of an errno value, including kOutsideImage and kNoImage (which strerror does not know).
[[nodiscard]] std::string describeError(int error);

// The host folder of the image, or nullopt when MACHINE_IMAGE is unset, empty, relative,
// not a folder, the host's own root folder (under any name), or refused as above.
[[nodiscard]] std::optional<std::string> imageRoot();

// The kind of machine a program is built for, as the "os" key of an image's machine.conf
// names it.
enum class Os { MacOS, Windows };

// Returns true when an image is set, its machine.conf is there and well formed, and it is an
// image of an `os` machine. Otherwise writes one line to standard error naming `program` and
// what is wrong (not set, relative, missing, not a folder, no machine.conf, an image of the
// other kind, ...) and returns false, having touched nothing. Every destructive entry point
// calls this first.
[[nodiscard]] bool requireImage(std::string_view program, Os os);

// True for "C:\..." and "C:/..." style paths (a drive letter, a colon, a separator).
[[nodiscard]] bool isWindowsPath(std::string_view machinePath);

// The host folder holding `<image>/.machine/` state files ("machine.conf", "journal.tsv").
// Empty when no image is set.
[[nodiscard]] std::string stateFolder();

// The message of the last failed operation on this thread, with the machine path in it:
// "<operation> <machine path>: <what>".
[[nodiscard]] const std::string& lastError();

// Sets the message returned by lastError() (used by the file layer).
void setLastError(std::string message);

}  // namespace machine
