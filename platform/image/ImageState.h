// Descriptors of the image root and its state folder, and the error reporting shared by the
// units of the image layer. Internal to the image layer.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/UniqueFd.h"

namespace machine {

// Opens the image root as an O_PATH folder descriptor. On failure returns an invalid
// descriptor with errno set (kNoImage when no image is set).
[[nodiscard]] UniqueFd openImageRoot();

// The image root's O_PATH descriptor as the layer holds it, shared rather than duplicated:
// it stays open while the pointer lives, even when the image is opened anew meanwhile. Null
// with errno set to kNoImage when no image is set.
[[nodiscard]] std::shared_ptr<const UniqueFd> sharedImageRoot();
// The same without looking whether the folder is still there (no system call), for a caller
// whose lookups below a removed folder fail and then go through sharedImageRoot(); the root
// is opened first when it was not for the present MACHINE_IMAGE.
[[nodiscard]] std::shared_ptr<const UniqueFd> lastOpenedImageRoot();

// imageRoot() as last found for the present MACHINE_IMAGE, without looking whether its folder
// has been removed since: for telling images apart by their root, as the configuration's cache
// does on every file operation. The calls that use the folder notice its removal.
[[nodiscard]] std::optional<std::string> imageRootInUse();

// True when `fd` names the host's own root folder, which must never play the machine.
[[nodiscard]] bool isHostRoot(int fd);

// Opens "<image>/.machine/<name>" with `flags` (O_NOFOLLOW added), creating the state folder
// first when `flags` holds O_CREAT. Only a regular file is opened: anything else (a FIFO that
// would block the open, a folder) fails with EINVAL. On failure returns an invalid descriptor
// with errno set.
[[nodiscard]] UniqueFd openStateFile(const char* name, int flags, mode_t mode);

// Detail of the failure of a removal or rename whose path ends in "." or "..".
inline constexpr const char* kEndsInDots = "ends in \".\" or \"..\"; refusing to remove by it";

// A regular file with more than one name: another name of it may lie outside the image, or in
// a folder that another user owns, so the layer never changes it in place. Only root can make
// such a link to a file it does not own, but this layer is the last line.
[[nodiscard]] inline bool hasOtherNames(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink > 1; }
inline constexpr const char* kOtherNames = "is a file with more than one name (a hard link); refusing to change it";

// Makes SQLite open the names hostPath() hands out through their folder's descriptor rather
// than through a host path text it works out itself, and only when they name a regular file
// with, for writing, one name (SqliteVfs.cpp). Idempotent.
void keepCheckedFoldersInSqliteNames();

// Everything left to read from `fd`; nullopt with errno set when a read fails.
[[nodiscard]] std::optional<std::string> readAll(int fd);

// The names in the open folder `folderFd` (never "." nor ".."; without the image's state
// folder when `imageTop` says the folder is the top of a Mac image, where that folder sits but
// is no part of the machine). `folderFd` is taken over and closed. Nullopt with errno set when
// the folder cannot be read.
[[nodiscard]] std::optional<std::vector<std::string>> readFolderNames(UniqueFd folderFd, bool imageTop);

// The target text of link `name` in folder `dirFd`; nullopt with errno set on failure.
[[nodiscard]] std::optional<std::string> readLinkAt(int dirFd, const char* name);

// Sets errno to `error` and lastError() to "<operation> <path>: <detail or the error's
// text>", then returns -1.
int fail(std::string_view operation, std::string_view path, int error, std::string_view detail = {});

}  // namespace machine
