// Writing a whole buffer to a descriptor. Internal to win_platform.
#pragma once

#include <cstddef>
#include <string_view>

namespace winplat {

// Writes all of `bytes`, going on after short writes and interruptions. Returns false with
// errno set on failure; *written (when not null) then holds what was written.
bool writeAll(int fd, std::string_view bytes, size_t* written = nullptr);

}  // namespace winplat
