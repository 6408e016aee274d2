// Writing a whole buffer to a file descriptor: the one loop that every library and program
// uses, whatever else it links.
//
// Thread safety: as write(2) on the same descriptor.
#pragma once

#include <cstddef>
#include <string_view>

namespace fdio {

// Writes all of `bytes`, going on after short writes and interruptions. Returns false with
// errno set on failure (EIO when the descriptor takes no byte at all); *written (when not
// null) holds what was written either way.
[[nodiscard]] bool writeAll(int fd, std::string_view bytes, std::size_t* written = nullptr);

}  // namespace fdio
