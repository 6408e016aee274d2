// Folders of the target Windows machine that a program running as administrator must never
// delete, and the folders whose trees it must never delete: the one judgement behind every
// delete of the Windows edition (the console cleaner's, Kestle's and the launcher's). It also
// judges the folders that a run takes as its own user's: its profile and application-data
// folders, below which the console cleaner deletes that user's trees.
//
// A path is judged in its full form: completed from the current folder, "." and ".." folded,
// "/" read as "\", names compared without regard to case as the target compares them, so
// every spelling of a folder is that folder. For a 32-bit program on a 64-bit machine the
// redirected form is judged as well ("<Windows>\Sysnative" is System32 itself).
//
// Profiles: the user who runs the program owns one, the profile its environment names
// ("USERPROFILE"), matched by the environment's "USERNAME" to that user's entry of machine.conf
// where it has one. Every other profile is another user's: the `home` of every other user of
// machine.conf (the console user's among them when someone else runs), and every folder of a
// users folder (Default, Public and All Users among them). A users folder is "Users" or
// "Documents and Settings" at the root of any drive, and the folders that hold the
// environment's "USERPROFILE" and "PUBLIC".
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

// The folders a run takes as its own user's.
enum class UserFolder {
  Profile,         // "USERPROFILE"
  RoamingAppData,  // "APPDATA"
  LocalAppData,    // "LOCALAPPDATA"
};

// The full form of `path`: fullPath() (WindowsPaths.h) without a trailing "\", but "C:\" for a
// drive root. nullopt when fullPath() refuses the path.
[[nodiscard]] std::optional<std::wstring> fullForm(std::wstring_view path);
// True when `full`, a full form, names a drive root.
[[nodiscard]] bool isDriveRoot(std::wstring_view full);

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
  //     folder of machine.conf, the users folders that the environment shows and
  //     `ownFolders`;
  //   - a profile, a folder of a profile's well-known set (Desktop, Documents, AppData\Roaming,
  //     AppData\Local, ... and their names before Vista) or a folder above one: every folder
  //     directly in a users folder, every `home` of machine.conf's users on any drive, and the
  //     running user's profile;
  //   - a path with a link (a junction) in a folder on its way, or one that leaves the machine:
  //     a link cannot lead the delete elsewhere. A link as the last component is allowed:
  //     deleting it removes the link only;
  //   - a path whose place cannot be looked at (the system's error is given).
  // A tree is refused besides when it is the Windows folder or lies below it; files below it
  // may still be deleted one by one.
  [[nodiscard]] std::optional<std::string> reason(std::wstring_view path, DeleteScope scope) const;

  // Why `folder` cannot serve as the run's own `which` folder, or nullopt when it can.
  // Refused for every folder:
  //   - a path without a drive, what fullPath() refuses, a drive root, and a system folder at
  //     the root of a drive;
  //   - the Windows folder or a folder below it (the system's own profiles among them);
  //   - a program, common-files or shared-data folder of the environment, or a folder below one;
  //   - one of those, the Windows folder or a users folder, or a folder above one.
  // Refused besides as the profile:
  //   - the Default, Default User, Public or All Users profile (and the environment's
  //     "PUBLIC"), or a folder in one;
  //   - another profile than the `home` that machine.conf gives the user who runs, where it
  //     gives one; a user who runs that machine.conf lists more than once (names compared
  //     without regard to case);
  //   - another user's profile, a folder in one or a folder above one.
  // Refused besides as an application-data folder: a folder that does not lie in the run's
  // own profile, or that profile when it is refused.
  [[nodiscard]] std::optional<std::string> userFolderReason(UserFolder which, std::wstring_view folder) const;

  // Why `folder` disagrees with the shell folder of machine.conf that names the same folder
  // (the profile, the roaming or the local application data), or nullopt when it agrees or
  // the machine has no such shell folder.
  [[nodiscard]] std::optional<std::string> shellFolderDisagreement(UserFolder which, std::wstring_view folder) const;

 private:
  // Full paths without a trailing "\", case-folded.
  std::vector<std::wstring> protected_;        // each with every folder above it
  std::vector<std::wstring> windowsFolders_;   // each with every folder below it, for trees
  std::vector<std::wstring> sharedFolders_;    // program and shared-data folders of the environment
  std::vector<std::wstring> usersFolders_;     // each folder directly in one is a profile
  std::vector<std::wstring> profiles_;         // profiles named by machine.conf and the environment
  std::vector<std::wstring> otherUsersHomes_;  // the homes of every user but the one who runs
  std::optional<std::wstring> publicProfile_;  // the environment's PUBLIC
  std::optional<std::wstring> ownProfile_;     // the environment's USERPROFILE
  std::wstring runUserName_;                   // the environment's USERNAME, as written
  std::optional<std::wstring> runUserHome_;    // the home machine.conf gives that user
  int runUserEntries_ = 0;                     // that user's entries in machine.conf

  [[nodiscard]] std::optional<std::string> systemFolderReason(std::wstring_view folder, std::wstring* key) const;
  [[nodiscard]] std::optional<std::string> profileReason(const std::wstring& key) const;
  [[nodiscard]] std::optional<std::wstring> profileHolding(std::wstring_view key) const;
  [[nodiscard]] bool profileOrAbove(const std::wstring& key) const;
};

}  // namespace winplat
