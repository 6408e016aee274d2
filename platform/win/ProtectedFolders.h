// Folders of the target Windows machine that a program running as administrator must never
// delete, and the folders whose trees it must never delete: the one judgement behind every
// delete of the Windows edition (the console cleaner's, Kestle's and the launcher's).
//
// A path is judged in its full form: completed from the current folder, "." and ".." folded,
// "/" read as "\", names compared without regard to case as the target compares them, so
// every spelling of a folder is that folder. For a 32-bit program on a 64-bit machine the
// redirected form is judged as well ("<Windows>\Sysnative" is System32 itself).
//
// The machine's folders are read once, when the object is made: the environment, every shell
// folder and the users table of machine.conf (Environment.h, MachineConfig.h).
//
// Thread safety: a made object is read-only and may be used from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winplat {

// What a delete takes away.
enum class DeleteScope {
  Item,  // one file, or a link itself
  Tree,  // a folder with everything below it
};

class ProtectedFolders {
 public:
  // `ownFolders` are folders of the caller's own (its folder values, its program folder),
  // protected as the machine's are; one without a drive is passed over.
  explicit ProtectedFolders(const std::vector<std::wstring>& ownFolders = {});

  // Why `path` must not be deleted in `scope`, or nullopt when it may be. Refused in both
  // scopes:
  //   - a path that fullPath() refuses, and a drive root;
  //   - a system folder at the root of any drive ("<drive>:\Windows", "Program Files",
  //     "ProgramData", "Users", "System Volume Information", "$Recycle.Bin", ...);
  //   - a protected folder or a folder above one: the Windows folder with System32, SysWOW64
  //     and Sysnative, the program, common-files and shared-data folders, the running user's
  //     profile and application-data folders (all as the environment names them), every shell
  //     folder of machine.conf, the users folders ("<drive of Windows>\Users" and the folders
  //     holding the running user's and the public profile) and `ownFolders`;
  //   - a profile, a folder of a profile's well-known set (Desktop, Documents, AppData\Roaming,
  //     AppData\Local, ... and their names before Vista) or a folder above one: every folder
  //     directly in a users folder, every `home` of machine.conf's users on any drive, and the
  //     running user's profile;
  //   - a path with a link (a junction) in a folder on its way, or one that leaves the machine:
  //     a link cannot lead the delete elsewhere. A link as the last component is allowed:
  //     deleting it removes the link only.
  // A tree is refused besides when it is the Windows folder or lies below it; files below it
  // may still be deleted one by one.
  std::optional<std::string> reason(std::wstring_view path, DeleteScope scope) const;

  // Why `folder` cannot serve as the console user's profile or one of its folders, the roots
  // below which a run deletes that user's trees, or nullopt when it can. Refused:
  //   - a path without a drive, what fullPath() refuses, a drive root, and a system folder at
  //     the root of a drive;
  //   - the Windows folder or a folder below it (the system's own profiles among them);
  //   - a program, common-files or shared-data folder of the environment, or a folder below one;
  //   - one of those, the Windows folder or a users folder, or a folder above one;
  //   - another user's profile, a folder in one or a folder above one: the `home` that
  //     machine.conf names for any user but the console user, and every folder of a users
  //     folder (the public profile among them) but the running user's profile, the
  //     environment's "USERPROFILE".
  std::optional<std::string> consoleUserFolderReason(std::wstring_view folder) const;

 private:
  // Full paths without a trailing "\", case-folded.
  std::vector<std::wstring> protected_;        // each with every folder above it
  std::vector<std::wstring> windowsFolders_;   // each with every folder below it, for trees
  std::vector<std::wstring> sharedFolders_;    // program and shared-data folders of the environment
  std::vector<std::wstring> usersFolders_;     // each folder directly in one is a profile
  std::vector<std::wstring> profiles_;         // profiles named by machine.conf and the environment
  std::vector<std::wstring> otherUsersHomes_;  // the homes of every user but the console user
  std::optional<std::wstring> ownProfile_;     // the environment's USERPROFILE

  bool profileOrAbove(const std::wstring& key) const;
};

}  // namespace winplat
