// The folder-tree delete that every part of the console cleaner uses.
//
// Not thread-safe: the program's one thread.
#pragma once

#include <string>

namespace pellow {

struct RunState;

// Deletes the folder tree at the Windows path `folder`:
//   1. Nothing happens when nothing is there or it is not a folder, nor when the path fails
//      the path-safety check for a whole tree (PathSafety.h, which logs why).
//   2. A link (junction) at the top is removed itself; what it leads to stays.
//   3. Otherwise depth first: the folder is listed, each file deleted, each sub-folder deleted
//      the same way, then the folder removed. A link inside the tree is removed as a link and
//      never entered, also when it was swapped in for a folder during the walk, which is the
//      Windows tree walk (winplat::removeFolderTree, files first); the read-only attribute is
//      cleared where the walk stands, never through a link.
//   4. Every step that fails (listing, deleting a file, removing a folder) logs the warning
//      " Warning: Failed to remove file,folder trying again", clears the item's read-only
//      attribute (when that fails, the warning " Warning: Failed to clear the read-only
//      attribute of <item>: <failure>") and is tried once more; a second failure logs the warning
//      " Warning: Failed again to remove file,folder <failure>: " and the walk goes on. A
//      sub-folder entered but not listed is left again; when the walk cannot go back up from it
//      (" Warning: Failed to go back up from folder <folder>: <failure>"), every later step fails
//      and nothing more is touched.
//      A file with more than one name (a hard link) shares its attributes with the other
//      names, perhaps a system file's: it is deleted by its name once, and when that fails (it
//      is read-only) it stays unchanged and the error "  ERROR: File with more than one name
//      (a hard link) could not be deleted by this name and stays, its attributes unchanged:
//      <path>: <failure>" is logged.
//   5. When the folder is still there, "Retry deleting the folder since folder still exists
//      <folder>" is logged and steps 3 and 4 run once more; when that walk cannot even list
//      the folder, the warning " Warning: Failed again to remove folder " follows.
//   6. When the folder (or the link at the top) is still there at the end, the error
//      "  ERROR: Folder still exists. Ensure files/folder are not locked; then manually remove:
//      <folder>" is logged.
// Returns true when nothing is at the path afterwards (also when nothing was there), false
// when something stays: a folder that could not be removed, the path refused, or an item
// that is not a folder and so was left alone.
bool RecursiveDeleteFolder(RunState& state, const std::string& folder);

// The text of a Windows status of a file operation, for the log ("Access is denied.").
std::string fileStatusText(int status);

}  // namespace pellow
