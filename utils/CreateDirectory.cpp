// The library build's folder creation.
#include <string>

#include "utils/FileUtils.h"
#include "utils/FolderCreation.h"

namespace VESKUtils {

bool FileUtils::CreateDirectoryAtPath(const std::string& path, bool setPermissions, void*) {
  FolderAttributes attributes;
  attributes.mode = 0775;
  attributes.exact = setPermissions;
  // Each new folder takes the owner of the folder it was made in, so a folder made in a
  // user's home by root stays the user's.
  if (setPermissions) attributes.ownerFor = ownerOfEntry;
  return makeFolderWithParents(path, attributes);
}

}  // namespace VESKUtils
