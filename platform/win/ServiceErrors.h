// Windows error codes the registry, security and installer stand-ins give beyond the shared
// set of WinErrors.h.
#pragma once

#include "platform/win/WinErrors.h"

namespace winplat {

inline constexpr int ERROR_INVALID_HANDLE = 6;
inline constexpr int ERROR_INVALID_PARAMETER = 87;
inline constexpr int ERROR_INSTALL_PACKAGE_OPEN_FAILED = 1619;
inline constexpr int ERROR_INSTALL_PACKAGE_INVALID = 1620;

}  // namespace winplat
