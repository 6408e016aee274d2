#include "wintools/Wendle/Wendle.h"

#include <cstdio>
#include <memory>

#include "platform/win/ColorProfiles.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Environment.h"
#include "platform/win/Files.h"
#include "platform/win/Installer.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/PathStrings.h"
#include "platform/win/Processes.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "platform/win/WindowsPaths.h"
#include "wintools/Wendle/StandardAccess.h"

namespace wendle {
namespace {

using namespace winplat;

// The joins and listings of the target are sized for this, terminating zero included.
constexpr size_t kMaxPath = 260;
constexpr int ERROR_INVALID_SID = 1337;

bool isDots(const std::wstring& name) { return name == L"." || name == L".."; }

// The security of file `name` of the folder the walk is in (at `path`). A file with more than
// one name (a hard link) shares its owner and access list with the other names, which a user
// can plant here for any file, a system file included: it keeps them, and standard error, the
// tool's one channel (the console cleaner copies it into its log), says so.
int fileSecurity(FolderWalk& walk, const std::wstring& path, const std::wstring& name, std::uint32_t info,
                 const SecurityDescriptor& descriptor) {
  if (walk.hasOtherNames(name)) {
    std::fprintf(stderr, "Skipped %s: a file with more than one name (a hard link) keeps its owner and access list.\n",
                 wideToUtf8(path).c_str());
    return ERROR_SUCCESS;
  }
  return walk.setSecurity(name, info, descriptor);
}

// The folder the walk is in (at `folder`) and everything below it. The walk looks every entry
// up in the folder it holds and never enters a link: a user who can write in the tree may swap
// a folder for a link to a system folder while the walk is busy, and a path looked up again
// would carry this list, and the ownership, there.
int folderSecurity(FolderWalk& walk, const std::wstring& folder, std::uint32_t info,
                   const SecurityDescriptor& descriptor) {
  int status = walk.setSecurity(L"", info, descriptor);
  if (status != ERROR_SUCCESS) return status;
  std::vector<FindEntry> entries;
  if (walk.list(L"*.*", &entries) != ERROR_SUCCESS) return ERROR_SUCCESS;
  for (const FindEntry& entry : entries) {
    // A junction or link planted here would carry this list, and the ownership, to whatever
    // it points at: the system folder as easily as the plug-in folder.
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    const std::wstring path = folder + L"\\" + entry.name;
    if (utf16Length(path) >= kMaxPath) continue;
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // The sub-folder's own result is not reported; a folder that cannot be entered (a link
      // swapped in since the listing) is left alone, and a walk that cannot come back up ends.
      if (walk.enter(entry.name) == ERROR_SUCCESS) {
        folderSecurity(walk, path, info, descriptor);
        if (walk.leave() != ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
      }
      continue;
    }
    status = fileSecurity(walk, path, entry.name, info, descriptor);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

// A file given as the folder gets the security and has nothing to list. It is reached from its
// folder, as the walk reaches every file, so that one with more than one name keeps its own.
int givenFileSecurity(std::wstring_view file, std::uint32_t info, const SecurityDescriptor& descriptor) {
  std::wstring path;
  if (const int status = fullPath(file, &path); status != ERROR_SUCCESS) return status;
  std::wstring folder = path;
  // Only a root has nothing to remove, and a root is no file.
  if (!removeFileSpec(&folder)) return ERROR_BAD_PATHNAME;
  FolderWalk walk;
  if (const int status = walk.start(folder); status != ERROR_SUCCESS) return status;
  return fileSecurity(walk, path, std::wstring(findFileName(path)), info, descriptor);
}

// Empty when the folder is not known: the jobs then find nothing to do.
std::wstring folderOf(int csidl) {
  std::wstring path;
  if (shellFolderPath(csidl, FolderChoice::Default, &path) != ERROR_SUCCESS) return {};
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

}  // namespace

int applyFolderSecurity(std::wstring_view folder, std::uint32_t info, const std::string& owner, const Acl& acl) {
  SecurityDescriptor descriptor;
  descriptor.owner = owner;
  descriptor.group = owner;
  descriptor.dacl = acl;
  descriptor.daclProtected = (info & PROTECTED_DACL_SECURITY_INFORMATION) != 0;
  std::uint32_t attributes = 0;
  const int status = getAttributes(folder, &attributes);
  if (status != ERROR_SUCCESS) return status;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ERROR_ACCESS_DENIED;
  FolderWalk walk;
  const int started = walk.start(folder);
  // A file given as the folder gets the security and has nothing to list.
  if (started == ERROR_DIRECTORY) return givenFileSecurity(folder, info, descriptor);
  if (started != ERROR_SUCCESS) return started;
  return folderSecurity(walk, std::wstring(folder), info, descriptor);
}

int applyStandardAccess(std::wstring_view path, bool registryMode, RegKey key) {
  for (const ExplicitAccess& entry : standardAccessEntries()) {
    if (!isValidSid(entry.trustee)) {
      std::fputs("AllocateAndInitializeSid failed\n", stderr);
      return ERROR_INVALID_SID;
    }
  }
  Acl acl;
  const int status = setEntriesInAcl(standardAccessEntries(), nullptr, &acl);
  if (status != ERROR_SUCCESS) {
    std::fputs("SetEntriesInAcl failed\n", stderr);
    return status;
  }
  if (registryMode) {
    SecurityDescriptor descriptor;
    descriptor.dacl = std::move(acl);
    return regSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
  }
  return applyFolderSecurity(path,
                             OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                 PROTECTED_DACL_SECURITY_INFORMATION,
                             standardOwner(), acl);
}

int reinstallColorProfiles() {
  const std::wstring system = folderOf(CSIDL_SYSTEM);
  if (system.empty()) return ERROR_SUCCESS;
  const std::wstring folder = system + L"\\spool\\drivers\\color";
  std::vector<FindEntry> entries;
  if (listDirectory(folder, L"*.*", &entries) != ERROR_SUCCESS) return ERROR_SUCCESS;
  for (const FindEntry& entry : entries) {
    if (isDots(entry.name) || (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // The job ends with 0 whatever a profile gives, and Wendle tells nothing else; the
    // console cleaner does not look at its exit code either.
    (void)installColorProfile(L"", folder + L"\\" + entry.name);
  }
  return ERROR_SUCCESS;
}

int repairFolder(std::wstring_view folder) { return applyStandardAccess(folder, false, 0); }

int repairKey(std::wstring_view keyPath) {
  // An empty path opens the root itself, whose list would then be replaced.
  if (keyPath.empty()) return ERROR_ACCESS_DENIED;
  RegKey key = 0;
  if (regOpenKey(HKEY_CLASSES_ROOT, keyPath, WRITE_DAC, &key) != ERROR_SUCCESS &&
      regOpenKey(HKEY_LOCAL_MACHINE, keyPath, WRITE_DAC, &key) != ERROR_SUCCESS) {
    return ERROR_ACCESS_DENIED;
  }
  const int status = applyStandardAccess(L"", true, key);
  (void)regCloseKey(key);  // a handle just opened closes
  return status;
}

int runInstallerCleanUp(std::wstring_view productCode) {
  // The utility takes "*" for every product and reads options from its arguments: only one
  // product's code is handed on.
  if (!isProductCode(productCode)) return ERROR_SUCCESS;
  const std::wstring programFiles = folderOf(CSIDL_PROGRAM_FILES);
  if (programFiles.empty()) return ERROR_SUCCESS;
  const std::wstring folder = programFiles + L"\\Windows Installer Clean Up";
  const std::wstring program = folder + L"\\Msizap.exe";
  StartOptions options;
  options.applicationName = program;
  options.commandLine = L"\"" + program + L"\" TW! " + quoteArgument(productCode);
  options.currentDirectory = folder;
  std::unique_ptr<Process> process;
  // The job ends with 0 whether the utility ran or not; the wait only keeps Wendle until it
  // has ended.
  if (createProcess(options, &process) == ERROR_SUCCESS) (void)process->wait(INFINITE);
  return ERROR_SUCCESS;
}

int wendleMain(const std::vector<std::wstring>& arguments) {
  if (arguments.size() == 1 && equalNoCase(arguments[0], L"icc")) return reinstallColorProfiles();
  if (arguments.size() != 2) return ERROR_SUCCESS;
  const std::wstring& word = arguments[1];
  if (equalNoCase(word, L"fol")) return repairFolder(arguments[0]);
  if (equalNoCase(word, L"reg")) return repairKey(arguments[0]);
  if (equalNoCase(word, L"zap")) return runInstallerCleanUp(arguments[0]);
  return ERROR_SUCCESS;
}

}  // namespace wendle
