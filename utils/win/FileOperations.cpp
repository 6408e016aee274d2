/*
 * Implements the Windows FileUtils file operations on top of the winplat layer: existence checks,
 * joining and trimming paths, renames, folder creation, deletes, copies, flushes and whole-file
 * writes. Each operation reports success as a bool and logs its failures through logGenericMessage
 * with the caller's logger. A content write goes to a temporary file beside the target and is
 * flushed before it is moved over the target. A delete retries once on a read-only file, and a
 * copy builds on the delete, the parent-folder lookup and folder creation.
 */
#include <unistd.h>

#include <memory>

#include "logging/LogLevel.h"
#include "platform/win/Files.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "utils/win/FileUtils.h"
#include "utils/win/StringUtils.h"
#include "utils/win/UtilsLog.h"

namespace VESKUtils {
inline namespace win {

namespace {

constexpr wchar_t kCategory[] = L"FileUtils";
constexpr size_t kMaxPathUnits = 260;
// Names tried for the temporary file of a rewrite before giving up.
constexpr int kTemporaryNameAttempts = 100;

bool attributesOf(const std::wstring& path, uint32_t& attributes) {
  return winplat::getAttributes(path, &attributes) == winplat::ERROR_SUCCESS;
}

// A path-not-found status, where a parent folder is missing, also counts as absent, so deleting a
// path below a missing folder succeeds.
bool isMissing(int status) {
  return status == winplat::ERROR_FILE_NOT_FOUND || status == winplat::ERROR_PATH_NOT_FOUND;
}

// Creates a new file beside `path` for the rewrite; it is never shared while being written.
int createTemporaryBeside(const std::wstring& path, std::wstring& temporary,
                          std::unique_ptr<winplat::FileHandle>& file) {
  // Starting at the exists status lets the loop make its first attempt; it stops at the first
  // other status, whether success or an error.
  int status = winplat::ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && status == winplat::ERROR_FILE_EXISTS;
       ++attempt) {
    // Names take the form path.~<pid>-<attempt>, for example hosts.~412-0 and then hosts.~412-1,
    // so the name differs from one process to another.
    temporary = path + L".~" + std::to_wstring(::getpid()) + L"-" + std::to_wstring(attempt);
    // CreateNew refuses a name that is already taken rather than truncating it, which sends the
    // loop on to the next attempt; after 100 taken names the exists status is returned.
    status = winplat::FileHandle::open(temporary, winplat::GENERIC_WRITE, 0,
                                       winplat::Disposition::CreateNew,
                                       winplat::FILE_FLAG_WRITE_THROUGH, &file);
  }
  return status;
}

// Removes the temporary file of a rewrite that failed; one that stays is logged.
void removeTemporary(const std::wstring& temporary, void* logger) {
  const int status = winplat::deleteFile(temporary);
  if (status == winplat::ERROR_SUCCESS) return;
  logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, L"",
                    L"Failed to delete path '%ls'. LastError: %d", temporary.c_str(), status);
}

}  // namespace

bool FileUtils::GetParentDirectory(std::wstring& path) {
  if (path.empty()) return false;
  std::wstring parent = path;
  while (!parent.empty() && parent.back() == L'\\') parent.pop_back();
  if (!winplat::removeFileSpec(&parent)) {
    logGenericMessage(nullptr, vesk::ERROR, kCategory, L"",
                      L"Failed to remove file spec error: %d", winplat::ERROR_INVALID_PARAMETER);
    return false;
  }
  path = std::move(parent);
  return true;
}

bool FileUtils::AppendPath(std::wstring& base, const std::wstring& part, void*) {
  if (base.empty() || part.empty()) return false;
  std::wstring joined = winplat::appendPath(base, part);
  // The limit is checked on the joined result, so a 260-unit part fails even when the base alone
  // is short.
  if (winplat::utf16Length(joined) >= kMaxPathUnits) return false;
  base = std::move(joined);
  return true;
}

bool FileUtils::PathExists(const std::wstring& path, void*) {
  uint32_t attributes = 0;
  return attributesOf(path, attributes);
}

bool FileUtils::PathExists(const std::wstring& path, bool& isFolder, void*) {
  uint32_t attributes = 0;
  const bool exists = attributesOf(path, attributes);
  isFolder = exists && (attributes & winplat::FILE_ATTRIBUTE_DIRECTORY) != 0;
  return exists;
}

bool FileUtils::RenamePathToPath(const std::wstring& source, const std::wstring& destination,
                                 bool, void* logger) {
  const int status = winplat::moveFile(source, destination, winplat::MOVEFILE_WRITE_THROUGH);
  if (status == winplat::ERROR_SUCCESS) return true;
  logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, L"",
                    L"Failed to rename path '%ls' to '%ls'. LastError: %d", source.c_str(),
                    destination.c_str(), status);
  return false;
}

bool FileUtils::CreateDirectoryAtPath(const std::wstring& path, bool, void* logger) {
  uint32_t attributes = 0;
  // An existing entry is judged only by its directory bit, and nothing is logged, so a file in the
  // way gives a silent false.
  if (attributesOf(path, attributes)) return (attributes & winplat::FILE_ATTRIBUTE_DIRECTORY) != 0;
  const int status = winplat::createDirectoryTree(path);
  if (status == winplat::ERROR_SUCCESS) return true;
  logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, L"",
                    L"SHCreateDirectoryEx failed. Error: %d", status);
  return false;
}

bool FileUtils::CreateFileWithContentAtPath(const std::wstring& path, const std::string& content,
                                            void* logger) {
  // Deleting the file and then writing a new one loses it when the write fails; the new
  // content is complete and flushed before it replaces the old.
  std::wstring temporary;
  std::unique_ptr<winplat::FileHandle> file;
  int status = createTemporaryBeside(path, temporary, file);
  if (status != winplat::ERROR_SUCCESS) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, L"",
                      L"Failed to create file at path :%ls Error:%d", path.c_str(), status);
    return false;
  }
  // The flush runs only after a complete write; whichever step fails first supplies the status
  // that is reported.
  status = file->write(content);
  if (status == winplat::ERROR_SUCCESS) status = file->flush();
  // The handle is closed before the move: it was opened with no sharing, so the file could not be
  // moved while it stayed open.
  file.reset();
  if (status != winplat::ERROR_SUCCESS) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, L"",
                      L"Failed to write in file ERROR_VAL:%d\n", status);
    removeTemporary(temporary, logger);
    return false;
  }
  // The replace flag lets the move overwrite an existing target in a single step; a read-only
  // target makes the move fail, and the old file stays.
  status = winplat::moveFile(temporary, path,
                             winplat::MOVEFILE_REPLACE_EXISTING | winplat::MOVEFILE_WRITE_THROUGH);
  if (status != winplat::ERROR_SUCCESS) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, L"",
                      L"Failed to create file at path :%ls Error:%d", path.c_str(), status);
    removeTemporary(temporary, logger);
    return false;
  }
  return true;
}

bool FileUtils::CreateFileWithContentAtPath(const std::wstring& path, const std::wstring& content,
                                            void* logger) {
  std::string bytes;
  // Text that cannot be converted fails before any file is created, so the target is left
  // untouched.
  if (!StringUtils::NativeToUTF8(content.c_str(), bytes, logger)) return false;
  return CreateFileWithContentAtPath(path, bytes, logger);
}

bool FileUtils::FlushFileBuffers(const std::wstring& path) {
  if (path.empty()) return false;
  std::unique_ptr<winplat::FileHandle> file;
  // OpenAlways creates a missing file, and read and write sharing lets the open succeed while
  // other handles hold the file.
  if (winplat::FileHandle::open(path, winplat::GENERIC_WRITE,
                                winplat::FILE_SHARE_READ | winplat::FILE_SHARE_WRITE,
                                winplat::Disposition::OpenAlways,
                                winplat::FILE_FLAG_WRITE_THROUGH | winplat::FILE_FLAG_NO_BUFFERING,
                                &file) != winplat::ERROR_SUCCESS) {
    return false;
  }
  return file->flush() == winplat::ERROR_SUCCESS;
}

bool FileUtils::DeleteFileAtPath(const std::wstring& path, bool, void* logger) {
  uint32_t attributes = 0;
  // This first read only tells whether anything is there; the attributes used for the retry are
  // read again after the delete has failed.
  int status = winplat::getAttributes(path, &attributes);
  if (isMissing(status)) return true;
  status = winplat::deleteFile(path);
  if (status == winplat::ERROR_SUCCESS || isMissing(status)) return true;
  // The attributes are those of the entry itself: for a link, the link's, and clearing them
  // never reaches the file it leads to.
  if (status == winplat::ERROR_ACCESS_DENIED && attributesOf(path, attributes) &&
      (attributes & winplat::FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & winplat::FILE_ATTRIBUTE_DIRECTORY) == 0) {
    logGenericMessage(asLogger(logger), vesk::DEBUG, kCategory, L"",
                      L"File '%ls' is with read-only. Its attribute is: '%d'. UnSetting its "
                      L"read-only attr and retry deleting",
                      path.c_str(), static_cast<int>(attributes));
    // Setting the normal attribute clears read-only along with every other bit; if that call
    // fails, its status is the one logged below.
    status = winplat::setAttributes(path, winplat::FILE_ATTRIBUTE_NORMAL);
    if (status == winplat::ERROR_SUCCESS) status = winplat::deleteFile(path);
    if (status == winplat::ERROR_SUCCESS) return true;
  }
  logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, L"",
                    L"Failed to delete file: '%ls' LastError:%d", path.c_str(), status);
  return false;
}

bool FileUtils::CopyFileFromSourceToDestination(const std::wstring& source,
                                                const std::wstring& destination, bool overwrite,
                                                bool, bool, void* logger) {
  // The source is checked first, so a missing source fails before the destination is deleted.
  if (!PathExists(source)) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, L"",
                      L"Source file does not exist in CopyFileFromSourceToDestination");
    return false;
  }
  // With overwrite set, a destination that cannot be deleted fails the copy and keeps its
  // contents.
  if (overwrite && PathExists(destination) && !DeleteFileAtPath(destination, false, logger)) {
    return false;
  }
  std::wstring folder = destination;
  // The destination's parent folder is created when it has one, for example new\deeper for a
  // destination of ...\new\deeper\hosts.
  if (GetParentDirectory(folder)) CreateDirectoryAtPath(folder, false, logger);
  const int status = winplat::copyFile(source, destination, !overwrite);
  if (status != winplat::ERROR_SUCCESS) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, L"",
                      L"Failed to copy file at the destination:'%ls'. LastError: %d",
                      destination.c_str(), status);
    return false;
  }
  // The copy is a new file with one name; one that another name was given meanwhile keeps
  // its attributes (they are that name's too), and the copy counts as failed.
  const int reset = winplat::setAttributes(destination, winplat::FILE_ATTRIBUTE_NORMAL);
  if (reset != winplat::ERROR_SUCCESS) {
    logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, L"",
                      L"Failed to reset the attributes of the copy at the destination:'%ls'. LastError: %d",
                      destination.c_str(), reset);
    return false;
  }
  return true;
}

}  // namespace win
}  // namespace VESKUtils
