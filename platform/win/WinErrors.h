// Windows status codes the stand-ins return, named as the target system names them, so that
// callers compare against the same constants their Windows counterparts use.
#pragma once

#include <cstdint>

namespace winplat {

// System errors.
inline constexpr int ERROR_SUCCESS = 0;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_PATH_NOT_FOUND = 3;
inline constexpr int ERROR_ACCESS_DENIED = 5;
inline constexpr int ERROR_INVALID_HANDLE = 6;
inline constexpr int ERROR_NO_MORE_FILES = 18;
inline constexpr int ERROR_SHARING_VIOLATION = 32;
inline constexpr int ERROR_HANDLE_DISK_FULL = 39;
inline constexpr int ERROR_FILE_EXISTS = 80;
inline constexpr int ERROR_INVALID_PARAMETER = 87;
inline constexpr int ERROR_DISK_FULL = 112;
inline constexpr int ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr int ERROR_INVALID_NAME = 123;
inline constexpr int ERROR_DIR_NOT_EMPTY = 145;
inline constexpr int ERROR_BAD_PATHNAME = 161;
inline constexpr int ERROR_ALREADY_EXISTS = 183;
inline constexpr int ERROR_BAD_EXE_FORMAT = 193;
inline constexpr int ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr int ERROR_MORE_DATA = 234;
inline constexpr int ERROR_NO_MORE_ITEMS = 259;
inline constexpr int ERROR_DIRECTORY = 267;
inline constexpr int ERROR_NOT_OWNER = 288;
inline constexpr int ERROR_KEY_DELETED = 1018;
inline constexpr int ERROR_INVALID_OWNER = 1307;

// Windows Installer results.
inline constexpr int ERROR_INSTALL_FAILURE = 1603;
inline constexpr int ERROR_UNKNOWN_PRODUCT = 1605;
inline constexpr int ERROR_UNKNOWN_PROPERTY = 1608;
inline constexpr int ERROR_INSTALL_PACKAGE_OPEN_FAILED = 1619;
inline constexpr int ERROR_INSTALL_PACKAGE_INVALID = 1620;

// Results of a wait on an object.
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0x00000000;
inline constexpr std::uint32_t WAIT_ABANDONED = 0x00000080;
inline constexpr std::uint32_t WAIT_TIMEOUT = 0x00000102;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;

}  // namespace winplat
