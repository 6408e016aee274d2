// Brackle, the uninstall-order tool of the Windows edition: prints the uninstall order of one
// suite product of the middle installer generations, one line per payload ("<payload>,<parent>"
// CR LF, UTF-8), for the console cleaner to read back when the exit code is 0.
//
// It only reads: the databases are opened read-only (no schema upgrade, no access change, no
// backup of "vorn.db"), so an order asked for by a caller with any rights changes nothing.
#pragma once

#include <string>
#include <vector>

#include "installdb/vorni/VorniStatus.h"

namespace brackle {

inline constexpr int kExitMissingArgument = -1;
inline constexpr int kExitInvalidCode = -4;
// The product ID fits in 38 bytes of the ANSI code page, as the braced codes of the
// installer databases do.
inline constexpr std::size_t kMaxCodeBytes = 38;
// The order could not be written whole (the store's input/output status): never 0, which would
// pass the part written for the whole order.
inline constexpr int kExitOrderNotWritten = kVorniIOError;

// Runs the tool on its arguments (without the program name) and returns the exit code: -1
// without an argument, -4 for a first argument longer than 38 bytes in the ANSI code page,
// 0 with the order printed (no lines when a database file does not exist or the product is
// missing), or the store's status when a database could not be used: something other than a
// regular file at its path (1), a missing table, a lock held past the busy time-out (14), a
// file that could not be read whole (nothing printed: a partial order must not be acted on),
// or kExitOrderNotWritten when standard output did not take the whole order.
[[nodiscard]] int run(const std::vector<std::wstring>& arguments);

}  // namespace brackle
