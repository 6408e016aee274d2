/*
 * Makes the folder an archive is unpacked into, with an access list of its own, and later checks
 * that a program path still reaches the very folder and file written there. makeUnpackFolder
 * creates the folder by name inside its parent through a FolderWalk, enters it and records its
 * FileId. It leaves the walk in that folder. isAsUnpacked, called just before a start, walks again
 * from the folder's path and compares what it reaches with the FileIds an UnpackedFolder holds.
 */
#include "wincleaner/Quenford/UnpackFolder.h"

#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"

namespace quenford {

using namespace winplat;

SecurityDescriptor unpackFolderSecurity() {
  return SecurityDescriptor{kSidAdministrators,
                            kSidSystem,
                            Acl{
                                {AceType::Allow, kSidAdministrators, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
                                {AceType::Allow, kSidSystem, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
                                {AceType::Allow, kSidUsers, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
                                 SUB_CONTAINERS_AND_OBJECTS_INHERIT},
                            },
                            true};
}

int makeUnpackFolder(const std::wstring& folder, FolderWalk* walk, FileId* id) {
  *id = FileId{};
  const size_t cut = folder.rfind(L'\\');
  // "C:\a" gives cut 2 and name "a". A path without "\", or one ending in it such as "C:\", has no
  // name to make.
  if (cut == std::wstring::npos || cut + 1 >= folder.size()) return ERROR_BAD_PATHNAME;
  const std::wstring name = folder.substr(cut + 1);
  const SecurityDescriptor security = unpackFolderSecurity();
  FileId made;
  // A parent at a drive's root keeps its separator: for "C:\a" the walk starts at "C:\", for
  // "C:\b\a" at "C:\b".
  if (const int status = walk->start(folder.substr(0, cut == 2 ? 3 : cut)); status != ERROR_SUCCESS) return status;
  // Anything already at that name makes this fail, so an earlier folder or a planted link is never
  // taken over.
  if (const int status = walk->createDirectory(name, &security, &made); status != ERROR_SUCCESS) return status;
  if (const int status = walk->enter(name); status != ERROR_SUCCESS) return status;
  // Between the making and the entering, the folder may have been renamed and another put in
  // its place.
  FileId entered;
  if (walk->fileId(L"", &entered) != ERROR_SUCCESS || entered != made) return ERROR_ACCESS_DENIED;
  *id = made;
  return ERROR_SUCCESS;
}

bool isAsUnpacked(const std::wstring& program, const std::vector<UnpackedFolder>& folders) {
  std::wstring full;
  if (fullPath(program, &full) != ERROR_SUCCESS) return false;
  for (const UnpackedFolder& folder : folders) {
    // The folder's path must be followed by "\" and more: with folder "C:\X", "C:\Xy\P.exe" is
    // skipped and "C:\X\P.exe" gives below "P.exe".
    if (full.size() <= folder.path.size() + 1 || full[folder.path.size()] != L'\\' ||
        !equalNoCase(std::wstring_view(full).substr(0, folder.path.size()), folder.path)) {
      continue;
    }
    const std::wstring below = full.substr(folder.path.size() + 1);
    const FileId* written = nullptr;
    for (const auto& [name, id] : folder.files) {
      if (equalNoCase(name, below)) written = &id;
    }
    if (written == nullptr) continue;
    // Walked from the top again, refusing a link anywhere: each folder entered by its name in
    // the one above, so what is compared is what a start by this path reaches.
    FolderWalk walk;
    FileId seen;
    // A folder at that path that is not the one made ends the search with false.
    if (walk.start(folder.path) != ERROR_SUCCESS || walk.fileId(L"", &seen) != ERROR_SUCCESS || seen != folder.id) {
      return false;
    }
    size_t start = 0;
    for (size_t end = below.find(L'\\'); end != std::wstring::npos; end = below.find(L'\\', start)) {
      if (walk.enter(below.substr(start, end - start)) != ERROR_SUCCESS) return false;
      start = end + 1;
    }
    // The first folder whose files hold the name decides; later folders are not tried.
    return walk.fileId(below.substr(start), &seen) == ERROR_SUCCESS && seen == *written;
  }
  return false;
}

}  // namespace quenford
