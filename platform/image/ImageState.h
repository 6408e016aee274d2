// Descriptors of the image root and its state folder, and the error reporting shared by the
// units of the image layer. Internal to the image layer.
#pragma once

#include <string>
#include <string_view>

#include "platform/image/UniqueFd.h"

namespace machine {

// Opens the image root as an O_PATH folder descriptor. On failure returns an invalid
// descriptor with errno set (kNoImage when no image is set).
UniqueFd openImageRoot();

// Opens "<image>/.machine/<name>" with `flags` (O_NOFOLLOW added), creating the state folder
// first when `flags` holds O_CREAT. On failure returns an invalid descriptor with errno set.
UniqueFd openStateFile(const char* name, int flags, mode_t mode);

// Sets errno to `error` and lastError() to "<operation> <path>: <detail or the error's
// text>", then returns -1.
int fail(std::string_view operation, std::string_view path, int error, std::string_view detail = {});

}  // namespace machine
