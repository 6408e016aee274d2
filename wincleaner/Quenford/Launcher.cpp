#include "wincleaner/Quenford/Launcher.h"

#include <cstdio>
#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/win/CommandLine.h"
#include "platform/win/Environment.h"
#include "platform/win/Files.h"
#include "platform/win/FolderTreeRemoval.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Processes.h"
#include "platform/win/ProtectedFolders.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "wincleaner/Quenford/Unzipper.h"

namespace quenford {
namespace {

using namespace winplat;

constexpr int kMaxExpansionSteps = 32;

// The launcher is a 32-bit program: these are the folders such a program gets, 32-bit views
// of program files and System32 included (the machine's shell-folder values for it).
std::vector<FolderToken> makeFolderTokens() {
  return {
      {L"KorvoCommon", CSIDL_PROGRAM_FILES_COMMON, L"Korvo", {}},
      {L"FontsFolder", CSIDL_FONTS, nullptr, {}},
      {L"KorvoProgramFiles", CSIDL_PROGRAM_FILES, L"Korvo", {}},
      {L"Common", CSIDL_PROGRAM_FILES_COMMON, nullptr, {}},
      {L"ProgramFiles", CSIDL_PROGRAM_FILES, nullptr, {}},
      {L"SharedApplicationData", CSIDL_COMMON_APPDATA, nullptr, {}},
      {L"SharedDocuments", CSIDL_COMMON_DOCUMENTS, nullptr, {}},
      {L"Utilities", CSIDL_PROGRAM_FILES_COMMON, nullptr, {}},
      {L"StartMenu", CSIDL_COMMON_PROGRAMS, nullptr, {}},
      {L"System32Folder", CSIDL_SYSTEM, nullptr, {}},
      {L"UserHome", CSIDL_PROFILE, nullptr, {}},
      {L"UserDocuments", CSIDL_PERSONAL, nullptr, {}},
      {L"UserRoamingAppData", CSIDL_APPDATA, nullptr, {}},
      {L"UserLocalAppData", CSIDL_LOCAL_APPDATA, nullptr, {}},
      {L"UserFavorites", CSIDL_FAVORITES, nullptr, {}},
      {L"UserPictures", CSIDL_MYPICTURES, nullptr, {}},
      {L"UserTemplates", CSIDL_TEMPLATES, nullptr, {}},
  };
}

const std::wstring& rowPath(FolderToken& row) {
  if (row.path.empty()) {
    const std::wstring folder = GetShellFolderPath(row.csidl);
    row.path = row.subfolder == nullptr ? folder : JoinPath(folder, row.subfolder);
  }
  return row.path;
}

void sayOnStandardError(const std::string& line) { std::fprintf(stderr, "Quenford: %s\n", line.c_str()); }

// Walks the folders of `folder` from its drive root, and with `make` makes each missing one,
// one level at a time. False at a link or a file on the way, or when a folder cannot be made:
// a folder made through a link that a user planted would appear wherever the link leads.
// Without `make` the walk ends, true, at the first folder that is missing.
bool walkFolders(const std::wstring& folder, bool make) {
  const std::optional<std::wstring> full = fullForm(folder);
  if (!full) return false;
  for (std::size_t end = full->find(L'\\', 3); ; end = full->find(L'\\', end + 1)) {
    const std::wstring path = full->substr(0, end);
    uint32_t attributes = 0;
    if (getAttributes(path, &attributes) == ERROR_SUCCESS) {
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
      }
    } else if (!make) {
      return true;
    } else if (createDirectory(path) != ERROR_SUCCESS) {
      return false;
    }
    if (end == std::wstring::npos) return true;
  }
}

// The folder that holds `folder` (a full path of at least one name below its drive root).
std::wstring parentOf(std::wstring folder) {
  removeBackslash(&folder);
  return folder.substr(0, std::max<std::size_t>(folder.rfind(L'\\'), 3));
}

// The program of a command text: up to its closing quote when it begins with one, else all of
// it (the launcher quotes such a program as a whole).
std::wstring programOf(const std::wstring& commandText) {
  if (commandText.empty() || commandText.front() != L'"') return commandText;
  return commandText.substr(1, commandText.find(L'"', 1) - 1);
}

// Removes a link (junction or file link) itself; a read-only one is made normal first, as the
// tree delete does for files.
bool removeTopLink(const std::wstring& path, uint32_t attributes) {
  if (removeLinkItself(path, attributes) == ERROR_SUCCESS) return true;
  if (setAttributes(path, FILE_ATTRIBUTE_NORMAL) != ERROR_SUCCESS) return false;
  return removeLinkItself(path, attributes) == ERROR_SUCCESS;
}

}  // namespace

LauncherContext::LauncherContext(const ResourceSource& resources) : resources_(resources) {}

std::vector<FolderToken>& LauncherContext::folderTokens() {
  if (tokens_.empty()) tokens_ = makeFolderTokens();
  return tokens_;
}

void LauncherContext::InitInstallDir() {
  variables_[L"INSTALLDIR"] = LoadResourceString(resources_, kInstallDirString, nullptr);
}

bool LauncherContext::acceptableTarget(const std::wstring& folder) {
  // An unexpanded token or a relative path (a shell folder the machine lacks) would name a
  // folder nobody meant; a shell folder or one of its parents holds what is not ours.
  if (folder.find(L'[') != std::wstring::npos || !hasDriveRoot(folder)) return false;
  const std::optional<std::wstring> full = fullForm(folder);
  if (!full || isDriveRoot(*full)) return false;
  // What an earlier run left there is deleted as a whole tree before the unpacking. The
  // folders of the token table (the maker's folders among them) are protected with the
  // machine's.
  std::vector<std::wstring> tokenFolders;
  for (FolderToken& row : folderTokens()) tokenFolders.push_back(rowPath(row));
  if (ProtectedFolders(tokenFolders).reason(*full, DeleteScope::Tree)) return false;
  // A link on the way would lead the delete of what an earlier run left, and the unpacking,
  // elsewhere; a link as the folder itself is removed as such.
  return walkFolders(parentOf(*full), false);
}

int LauncherContext::ExtractResourceArchives() {
  int unpacked = 0;
  for (int id = kFirstArchiveId; resources_.find("BINARY", id); ++id) {
    const std::optional<std::string_view> archive = resources_.load("BINARY", id);
    if (!archive) continue;
    const std::wstring folder = LoadResourceString(resources_, id, this);
    if (folder.empty() || !acceptableTarget(folder)) {
      noteFailure(UnpackFailure::FolderRefused, folder);
      continue;
    }
    // The folder is the launcher's alone (the mutex keeps other launchers out), so whatever
    // is there was left by an earlier run or planted: it goes before anything is unpacked,
    // and when it cannot go the archive is not unpacked into it.
    // (A link there is removed itself by the tree delete.)
    uint32_t attributes = 0;
    if (getAttributes(folder, &attributes) == ERROR_SUCCESS && !DeleteFolderTree(folder)) {
      noteFailure(UnpackFailure::FolderNotRemoved, folder);
      continue;
    }
    const std::optional<std::wstring> full = fullForm(folder);
    if (!full || !walkFolders(parentOf(*full), true)) {
      noteFailure(UnpackFailure::FolderRefused, folder);
      continue;
    }
    FolderWalk walk;
    UnpackedFolder made{*full, {}, {}};
    if (makeUnpackFolder(*full, &walk, &made.id) != ERROR_SUCCESS) {
      noteFailure(UnpackFailure::FolderNotMade, folder);
      continue;
    }
    deleteList_.push_back(folder);
    CBufferUnzipper unzipper(archive->data(), archive->size());
    if (unzipper.ExtractAllTo(walk, *full)) {
      ++unpacked;
      made.files = unzipper.writtenFiles();
      unpacked_.push_back(std::move(made));
    } else {
      noteFailure(UnpackFailure::NotUnpacked, folder);
    }
  }
  return unpacked;
}

void LauncherContext::noteFailure(UnpackFailure failure, const std::wstring& folder) {
  if (failure_ != UnpackFailure::None) return;
  failure_ = failure;
  failedFolder_ = folder;
}

std::string LauncherContext::failureText() const {
  const std::string folder = wideToUtf8(failedFolder_);
  switch (failure_) {
    case UnpackFailure::FolderRefused:
      return "the unpack folder \"" + folder +
             "\" is refused (not a full path of its own, a protected folder or one below the Windows folder, or a "
             "link on its way), so the cleaner was not started.";
    case UnpackFailure::FolderNotRemoved:
      return "the folder \"" + folder + "\" that an earlier run left could not be removed, so the cleaner was not "
             "started.";
    case UnpackFailure::FolderNotMade:
      return "the unpack folder \"" + folder +
             "\" could not be made as the launcher's own (something stands at its place, or it cannot be made "
             "there), so the cleaner was not started.";
    case UnpackFailure::None:
    case UnpackFailure::NotUnpacked:
      break;
  }
  return "nothing could be unpacked, so the cleaner was not started.";
}

int LauncherContext::LaunchProgram(const std::wstring& joinedArguments) {
  std::wstring commandLine = LoadResourceString(resources_, kProgramString, this);
  // The program runs as administrator: a file or folder swapped in by whoever can write the
  // folder above must not be what starts. From here on the folder's access list keeps users
  // from changing what was looked at.
  const std::wstring program = programOf(commandLine);
  if (!isAsUnpacked(program, unpacked_)) {
    sayOnStandardError("\"" + wideToUtf8(program) +
                       "\" is not what this run unpacked (the file or its folder was replaced or moved, or a link "
                       "leads there), so the cleaner was not started.");
    return kNothingUnpacked;
  }
  if (commandLine.find(L' ') != std::wstring::npos && commandLine.front() != L'"') {
    commandLine = L"\"" + commandLine + L"\"";
  }
  if (!joinedArguments.empty()) commandLine += L" " + joinedArguments;
  const std::wstring extra = LoadResourceString(resources_, kExtraArgumentsString, this);
  if (!extra.empty()) commandLine += L" " + extra;
  return RunAndWait(commandLine);
}

void LauncherContext::DeleteExtractedFolders() {
  for (const std::wstring& folder : deleteList_) DeleteFolderTree(folder);
}

int wmain(const std::vector<std::wstring>& arguments, const ResourceSource& resources) {
  // Two launchers would share the one unpack folder: the second would delete the first one's
  // program and data in the middle of its run.
  std::unique_ptr<NamedMutex> mutex;
  if (NamedMutex::create(kLauncherMutexName, &mutex) != ERROR_SUCCESS) {
    sayOnStandardError("cannot make sure that no other launcher is running; nothing was started.");
    return kAlreadyRunning;
  }
  const WaitResult owned = mutex->wait(0);
  if (owned != WaitResult::Acquired && owned != WaitResult::Abandoned) {
    sayOnStandardError("another launcher is running; wait until it has ended. Nothing was started.");
    return kAlreadyRunning;
  }
  LauncherContext context(resources);
  context.InitInstallDir();
  int exitCode = kNothingUnpacked;
  if (context.ExtractResourceArchives() >= 1) {
    exitCode = context.LaunchProgram(JoinArguments(arguments));
  } else {
    sayOnStandardError(context.failureText());
  }
  context.DeleteExtractedFolders();
  // The mutex goes with the process, which ends now: a release that fails keeps no other
  // launcher out for longer.
  static_cast<void>(mutex->release());
  return exitCode;
}

std::wstring LoadResourceString(const ResourceSource& resources, int id, LauncherContext* context) {
  std::wstring text = resources.loadString(id);
  return context == nullptr ? text : ExpandTokens(std::move(text), *context);
}

std::wstring ExpandTokens(std::wstring text, LauncherContext& context) {
  size_t position = 0;
  for (int step = 0; step < kMaxExpansionSteps; ++step) {
    const size_t open = text.find(L'[', position);
    if (open == std::wstring::npos) break;
    const size_t close = text.find(L']', open + 1);
    if (close == std::wstring::npos) break;
    if (const std::optional<std::wstring> value = LookupToken(text.substr(open + 1, close - open - 1), context)) {
      text.replace(open, close - open + 1, *value);
      position = 0;
    } else {
      position = open + 1;
    }
  }
  return text;
}

std::optional<std::wstring> LookupToken(const std::wstring& name, LauncherContext& context) {
  if (const auto variable = context.variables().find(name); variable != context.variables().end()) {
    return variable->second;
  }
  for (FolderToken& row : context.folderTokens()) {
    if (name == row.name) return rowPath(row);
  }
  return std::nullopt;
}

std::wstring GetShellFolderPath(int csidl) {
  std::wstring path;
  if (shellFolderPath(csidl, FolderChoice::Current, &path) != ERROR_SUCCESS &&
      shellFolderPath(csidl, FolderChoice::Default, &path) != ERROR_SUCCESS) {
    return {};
  }
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) { return appendPath(folder, name); }

std::wstring JoinArguments(const std::vector<std::wstring>& arguments) {
  std::wstring joined;
  for (size_t index = 1; index < arguments.size(); ++index) {
    if (arguments[index].empty()) continue;
    joined += L" " + quoteArgument(arguments[index]);
  }
  return joined;
}

int RunAndWait(const std::wstring& commandLine) {
  StartOptions options;
  options.commandLine = commandLine;
  std::unique_ptr<Process> process;
  if (createProcess(options, &process) != ERROR_SUCCESS) return kCannotStart;
  // Without an end to wait for, the program's exit code is unknown: it is not passed on as
  // one.
  if (process->wait(INFINITE) != WAIT_OBJECT_0) {
    sayOnStandardError("cannot wait for the program it started; its exit code is unknown.");
    return kCannotStart;
  }
  return process->exitCode();
}

namespace {

// Removes a link that the walk met (a junction or file link) itself; a read-only one is made
// normal first, as the tree delete does for files.
int removeLinkIn(FolderWalk& walk, const std::wstring& name, uint32_t attributes) {
  if (winplat::removeLinkItself(walk, name, attributes) == ERROR_SUCCESS) return ERROR_SUCCESS;
  if (const int status = walk.setAttributes(name, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
  return winplat::removeLinkItself(walk, name, attributes);
}

// Removes folder `name` of the folder the walk is in, made normal first when it is read-only.
// A link swapped in for the folder since the listing goes itself.
int removeFolderIn(FolderWalk& walk, const std::wstring& name) {
  int status = walk.removeDirectory(name);
  if (status == ERROR_ACCESS_DENIED) {
    if (const int made = walk.setAttributes(name, FILE_ATTRIBUTE_NORMAL); made != ERROR_SUCCESS) return made;
    status = walk.removeDirectory(name);
  }
  return status;
}

// Each entry is removed, and made normal and removed again when that fails; the walk goes on
// past what stays. A folder whose listing fails is walked as an empty one.
class LauncherSteps : public FolderTreeRemovalSteps {
 public:
  int open(FolderWalk& walk, const std::wstring* name, const std::wstring& path,
           std::optional<std::vector<FindEntry>>* entries) override {
    if (name == nullptr) {
      if (const int status = walk.start(path); status != ERROR_SUCCESS) return status;
    } else if (walk.enter(*name) != ERROR_SUCCESS) {
      return removeFolderIn(walk, *name);
    }
    std::vector<FindEntry> listed;
    // Walked as an empty folder: its own removal then fails on what is left in it, and that
    // failure is the folder's.
    static_cast<void>(walk.list(L"*", &listed));
    *entries = std::move(listed);
    return ERROR_SUCCESS;
  }
  int removeFile(FolderWalk& walk, const FindEntry& entry, const std::wstring&) override {
    if (walk.deleteFile(entry.name) == ERROR_SUCCESS) return ERROR_SUCCESS;
    if (const int status = walk.setAttributes(entry.name, FILE_ATTRIBUTE_NORMAL); status != ERROR_SUCCESS) return status;
    return walk.deleteFile(entry.name);
  }
  int removeLink(FolderWalk& walk, const FindEntry& entry, const std::wstring&) override {
    return removeLinkIn(walk, entry.name, entry.attributes);
  }
  int removeFolder(FolderWalk& walk, const std::wstring& name, const std::wstring&, int left) override {
    return left != ERROR_SUCCESS ? left : removeFolderIn(walk, name);
  }
  void sharedFileStays(const FindEntry&, const std::wstring& path, int status) override {
    sayOnStandardError(wideToUtf8(path) +
                       " has more than one name (a hard link) and could not be deleted by this one (error " +
                       std::to_string(status) + "); it stays, its attributes unchanged.");
  }
};

}  // namespace

bool DeleteFolderTree(const std::wstring& folder) {
  uint32_t attributes = 0;
  if (getAttributes(folder, &attributes) != ERROR_SUCCESS) return false;
  // A link is a leaf: listing it would list what it leads to.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return removeTopLink(folder, attributes);
  LauncherSteps steps;
  return removeFolderTree(folder, steps, {RemovalOrder::FilesFirst, false}).status == ERROR_SUCCESS;
}

}  // namespace quenford
