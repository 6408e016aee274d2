// Kestle, the small program of the package that deletes one folder tree. It always exits with
// 0; the deletion stops at the first entry it cannot delete. It writes nothing, but one line on
// standard error when it refuses the folder or leaves a file because it has more than one name
// (see deleteTree).
//
// Thread safety: the functions may be called from any thread, on different folders.
#pragma once

#include <string>
#include <vector>

namespace kestle {

// Deletes `folder` and everything below it: each file is made normal and deleted, each
// subfolder deleted the same way first, then the folder is made normal and removed. A link
// (junction or file link) is a leaf: the link itself goes, never what it leads to; a link given
// as `folder` goes itself as well. Entries go in listing order through the Windows tree walk
// (winplat::removeFolderTree), so a folder swapped for a link during it is never entered nor
// reached through its name. A file with more than one name (a hard link) shares its attributes
// with the other names, perhaps a system file's: it is not made normal but deleted by its name
// alone, and when that fails (it is read-only) it stays, a line on standard error says so, and
// the failure stops the deletion. Returns 0, or the status of the first failure, which stops
// everything at once: 1 when a folder's listing cannot start (a missing folder included).
int deleteTree(const std::wstring& folder);

// The program: `arguments` without the program name; the first one is the folder to delete.
// Without one nothing is done. A folder whose tree no delete may take (winplat::ProtectedFolders:
// a drive root, the Windows folder or one below it, a system, program or shell folder, a profile,
// or a folder above one of them, in any spelling) is refused with the line
// "Kestle: refused to delete <folder>: <reason>" on standard error, and nothing is deleted.
// Always 0.
int kestleMain(const std::vector<std::wstring>& arguments);

}  // namespace kestle
