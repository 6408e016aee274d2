// Quenford, the self-extracting launcher of the Windows edition: it unpacks the package that
// its own resources carry (zip archives "BINARY" 101, 102, ... into the folders their strings
// name), starts the console cleaner from there with its own arguments, waits for it, deletes
// what it unpacked and exits with the cleaner's exit code.
//
// Exit codes: the started program's; kCannotStart when it cannot be started;
// kNothingUnpacked when no archive was unpacked completely, or when the program is not, just
// before its start, the very file unpacked into the very folder made (nothing is started);
// kAlreadyRunning when another launcher of the machine holds the single-instance mutex.
// The last two print one line on standard error: a script must not read them as success.
//
// The unpack folder is fixed by the string table, so one launcher at a time may use it (a named
// mutex), a folder left there by an earlier run is removed first, and only a folder that is
// absolute and fully expanded, none of the shell folders themselves, and one whose tree a
// delete may take (winplat::ProtectedFolders: not at or below the Windows folder, not a
// profile, not a protected folder or one above it), is ever unpacked into or deleted.
// Deletion never passes through a link: a link is removed itself. The folder is made as the
// launcher's own and filled through the folder made (UnpackFolder.h).
//
// Thread safety: one LauncherContext per run, used by one thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Resources.h"
#include "wincleaner/Quenford/UnpackFolder.h"

namespace quenford {

inline constexpr int kCannotStart = 2;
inline constexpr int kNothingUnpacked = 3;
inline constexpr int kAlreadyRunning = 4;

inline constexpr int kFirstArchiveId = 101;
inline constexpr int kInstallDirString = 201;
inline constexpr int kProgramString = 202;
inline constexpr int kExtraArgumentsString = 203;

// The single-instance mutex of the launcher, shared by every session of the machine.
inline constexpr std::wstring_view kLauncherMutexName = L"Global\\KorvoSkyvaultCleanerToolLauncher";

// A row of the folder-token table: a shell folder, with the maker's subfolder for some.
struct FolderToken {
  const wchar_t* name;
  int csidl;
  const wchar_t* subfolder;  // nullptr: none
  std::wstring path;         // resolved on first use, kept once not empty
};

// Why an archive was not unpacked.
enum class UnpackFailure { None, FolderRefused, FolderNotRemoved, FolderNotMade, NotUnpacked };

class LauncherContext {
 public:
  explicit LauncherContext(const winplat::ResourceSource& resources);

  // Sets INSTALLDIR to string 201 as stored (its tokens are expanded where it is used).
  void InitInstallDir();
  // Unpacks every archive into its folder; returns how many were unpacked completely. The
  // folders above are made one level at a time, never through a link, and the folder itself
  // as the launcher's own (makeUnpackFolder).
  int ExtractResourceArchives();
  // The first reason an archive was not unpacked, as one line for the user: the folder was
  // refused, what an earlier run left there could not be removed, the folder could not be
  // made as the launcher's own, or the unpacking failed (or there was no archive).
  std::string failureText() const;
  // Starts the program of string 202 with `joinedArguments` and string 203; its exit code,
  // kCannotStart when it cannot be started. A program that is not what this run unpacked
  // (isAsUnpacked) is not started: one line on standard error says so, and the result is
  // kNothingUnpacked.
  int LaunchProgram(const std::wstring& joinedArguments);
  // Deletes the folders unpacked into, in the order they were listed; results are ignored.
  void DeleteExtractedFolders();

  const winplat::ResourceSource& resources() const { return resources_; }
  std::map<std::wstring, std::wstring>& variables() { return variables_; }
  std::vector<FolderToken>& folderTokens();

 private:
  // True when `folder` may be unpacked into and deleted: see the header comment.
  bool acceptableTarget(const std::wstring& folder);
  void noteFailure(UnpackFailure failure, const std::wstring& folder);

  const winplat::ResourceSource& resources_;
  std::map<std::wstring, std::wstring> variables_;
  std::vector<FolderToken> tokens_;
  std::vector<std::wstring> deleteList_;
  std::vector<UnpackedFolder> unpacked_;
  UnpackFailure failure_ = UnpackFailure::None;
  std::wstring failedFolder_;
};

// The launcher's main: `arguments` holds the program name first. Holds the single-instance
// mutex for the whole run.
int wmain(const std::vector<std::wstring>& arguments, const winplat::ResourceSource& resources);

// String `id` of the resources; empty when there is none. With a context its tokens are
// expanded.
std::wstring LoadResourceString(const winplat::ResourceSource& resources, int id, LauncherContext* context);
// Replaces "[name]" tokens that LookupToken knows, at most 32 replacements or skips; a value
// is inserted unexpanded and expanded by the following steps. Unknown tokens stay.
std::wstring ExpandTokens(std::wstring text, LauncherContext& context);
// A launcher variable of `name` first, else the folder-token table (names compared with
// regard to case). nullopt when neither knows it.
std::optional<std::wstring> LookupToken(const std::wstring& name, LauncherContext& context);
// The shell folder's path without a trailing "\"; empty when the machine has none.
std::wstring GetShellFolderPath(int csidl);
// `folder` and `name` joined by one "\" (the target's path-append rule).
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// The arguments after the program name, each non-empty one after one blank, quoted by the C
// runtime's rules when needed (so "D:\My Dir\" arrives as written). Empty or begins with a
// blank.
std::wstring JoinArguments(const std::vector<std::wstring>& arguments);
// Starts `commandLine` (its first token is the program), waits without a time limit and
// returns the exit code; kCannotStart when it cannot be started.
int RunAndWait(const std::wstring& commandLine);
// Deletes `folder` and everything below it, going on past entries it cannot delete. A link
// (junction) is removed itself, never what it leads to. A file with more than one name (a hard
// link) is deleted by its name alone, never made normal: it shares its attributes with the other
// names, perhaps a system file's; when it stays, one line on standard error says so. True when
// the folder is gone.
bool DeleteFolderTree(const std::wstring& folder);

}  // namespace quenford
