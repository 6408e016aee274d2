// Windows error codes, with the names and values the Windows programs compare results against.
#pragma once

namespace winplat {

// System errors.
inline constexpr int ERROR_SUCCESS = 0;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_PATH_NOT_FOUND = 3;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_NO_MORE_FILES = 18;
inline constexpr int ERROR_SHARING_VIOLATION = 32;
inline constexpr int ERROR_FILE_EXISTS = 80;
inline constexpr int ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr int ERROR_DIR_NOT_EMPTY = 145;
inline constexpr int ERROR_BAD_PATHNAME = 161;
inline constexpr int ERROR_ALREADY_EXISTS = 183;
inline constexpr int ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr int ERROR_MORE_DATA = 234;
inline constexpr int ERROR_NO_MORE_ITEMS = 259;
inline constexpr int ERROR_KEY_DELETED = 1018;
inline constexpr int ERROR_INVALID_OWNER = 1307;

// Windows Installer results.
inline constexpr int ERROR_INSTALL_FAILURE = 1603;
inline constexpr int ERROR_UNKNOWN_PRODUCT = 1605;
inline constexpr int ERROR_UNKNOWN_PROPERTY = 1608;

}  // namespace winplat
