// Time-stamped backup folders of the engines: "<folder>/backup<time stamp>", made anew for
// every backup. A second backup within the same second gets "-1", "-2", ... appended, so that
// no backup ever lands in (or is refused by) the folder of an earlier one.
//
// Thread safety: may be called from any thread; creation is atomic (mkdir).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace krvt {

// Creates a new backup folder in `folder` (a machine path, reached without following a link
// below it) and returns its path; nullopt, with a log line, when `folder` is not an absolute
// path or no new folder can be made.
[[nodiscard]] std::optional<std::string> createBackupFolder(std::string_view folder);

}  // namespace krvt
