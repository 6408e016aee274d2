// The application build's folder creation.
#include <optional>
#include <string>

#include "logging/LogLevel.h"
#include "platform/image/MachineFs.h"
#include "utils/FileUtils.h"
#include "utils/FolderCreation.h"
#include "utils/FolderLookup.h"
#include "utils/UtilsLog.h"

namespace VESKUtils {
namespace {

constexpr const char* kCategory = "FileUtils";

}  // namespace

bool FileUtils::CreateDirectoryAtPath(const std::string& path, bool setPermissions, void* logger) {
  return CreateDirectoryAtPathEx(path, logger, setPermissions);
}

bool FileUtils::CreateDirectoryAtPathEx(const std::string& path, void* logger, bool setPermissions) {
  FolderAttributes attributes;
  if (setPermissions) {
    // This is the nearest existing entry on the way up, or empty when none is found; its owner is
    // given to every folder made below it.
    const std::string parent = GetExistentParentDirectory(path);
    logGenericMessage(asLogger(logger), vesk::INFO, kCategory, "",
                      " shouldSetPermission is true, parent folder found  =  %s ", parent.c_str());
    std::optional<FolderOwner> owner;
    // The tests show that a nearest entry which is a link gives no owner; ownerFor then returns
    // nullopt for each folder, and no owner message is logged.
    if (!parent.empty()) owner = ownerOfEntry(parent);
    if (owner) {
      logGenericMessage(asLogger(logger), vesk::INFO, kCategory, "",
                        "shouldSetPermission is true,owner =%d,group =%d",
                        static_cast<int>(owner->uid), static_cast<int>(owner->gid));
    }
    // Setting exact keeps the umask from narrowing the mode, so folders come out 0775 even under
    // umask 022; without setPermissions the default attributes give 0755 under that mask.
    attributes.mode = 0775;
    attributes.exact = true;
    // Every folder made at once gets the owner of the nearest folder that was there.
    attributes.ownerFor = [owner](const std::string&) { return owner; };
  }
  // The tests show that an existing folder counts as success and keeps its mode, while a file or a
  // link in the path makes this fail.
  if (makeFolderWithParents(path, attributes)) return true;
  logGenericMessage(asLogger(logger), vesk::ERROR, kCategory, "",
                    "Failed to create directory at path ex %s ", path.c_str());
  return false;
}

std::string FileUtils::GetExistentParentDirectory(const std::string& path) {
  std::string current = path;
  while (!current.empty()) {
    // lexists is used, so a dangling link counts as existing and is returned as it is.
    if (machine::lexists(current)) return current;
    const std::string parent = parentOf(current);
    if (parent == current) break;  // "/" or "." that is not there: no image, or relative
    current = parent;
  }
  return {};
}

}  // namespace VESKUtils
