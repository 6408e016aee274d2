// Starting an application through the workspace. Nothing real is ever started inside an
// image: the launch is written to the journal (kind "launch", detail: the machine path) and
// counts as started when something is at the path.
//
// Thread safety: may be called from any thread.
#pragma once

#include <string_view>

namespace macplat {

// Starts the application (or opens the item) at a machine path. False without an image, when
// nothing is at the path, or when the journal cannot be written.
[[nodiscard]] bool launchApplication(std::string_view machinePath);

}  // namespace macplat
