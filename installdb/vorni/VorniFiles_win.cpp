// The Windows bodies of the store's path and file functions (see VorniFiles.h). Texts are
// UTF-8 machine paths with "\" separators; the 260-unit limits count UTF-16 units.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "installdb/vorni/VorniFiles.h"
#include "installdb/vorni/VorniStatus.h"
#include "platform/image/UniqueFd.h"
#include "platform/win/Environment.h"
#include "platform/win/Security.h"
#include "platform/win/WinErrors.h"
#include "platform/win/Text.h"

namespace {

constexpr std::size_t kMaxPathUnits = 260;

[[nodiscard]] bool isSeparator(char c) { return c == '\\' || c == '/'; }

[[nodiscard]] std::size_t pathUnits(const std::string& path) { return winplat::utf16Length(winplat::utf8ToWide(path)); }

// The common program-files folder (current path, else the default one), as UTF-8.
[[nodiscard]] bool commonProgramFiles(std::string& out) {
  std::wstring folder;
  if (winplat::shellFolderPath(winplat::CSIDL_PROGRAM_FILES_COMMON, &folder) != 0 || folder.empty()) return false;
  out = winplat::wideToUtf8(folder);
  return true;
}

// A folder root such as "C:\" keeps its backslash, as PathRemoveBackslash keeps it.
[[nodiscard]] bool isDriveRoot(const std::string& path) {
  return path.size() == 3 && path[1] == ':' && isSeparator(path[2]);
}

// Administrators full control and Everyone read (write and delete of children too when
// `worldWritable`), inherited by everything below, and protected from the parent's list. Only
// a real folder or regular file gets it (`present`): an entry that is missing is left alone,
// and a link never passes the list on to what it points at. 0 when set; 11 when refused, 4
// for any other failure.
[[nodiscard]] int setAccessList(const std::string& path, bool present, bool worldWritable) {
  if (!present) return vorniPathExists(path) ? kVorniAccessDenied : kVorniOK;
  constexpr std::uint32_t kFileDeleteChild = 0x40;
  const std::uint32_t everyone =
      worldWritable ? winplat::GENERIC_READ | winplat::GENERIC_WRITE | kFileDeleteChild : winplat::GENERIC_READ;
  const std::vector<winplat::ExplicitAccess> entries = {
      {winplat::kSidAdministrators, winplat::TrusteeKind::WellKnownGroup, winplat::GENERIC_ALL,
       winplat::AccessMode::Set, winplat::SUB_CONTAINERS_AND_OBJECTS_INHERIT},
      {winplat::kSidEveryone, winplat::TrusteeKind::WellKnownGroup, everyone, winplat::AccessMode::Set,
       winplat::SUB_CONTAINERS_AND_OBJECTS_INHERIT},
  };
  winplat::SecurityDescriptor descriptor;
  descriptor.dacl.emplace();
  if (winplat::setEntriesInAcl(entries, nullptr, &*descriptor.dacl) != 0) return kVorniIOError;
  descriptor.daclProtected = true;
  const int result = winplat::setNamedSecurity(
      winplat::utf8ToWide(path), winplat::DACL_SECURITY_INFORMATION | winplat::PROTECTED_DACL_SECURITY_INFORMATION,
      descriptor);
  if (result == 0) return kVorniOK;
  return result == winplat::ERROR_ACCESS_DENIED ? kVorniAccessDenied : kVorniIOError;
}

}  // namespace

VorniFlavour vorniStoreFlavour() { return VorniFlavour::Windows; }

machine::Resolve vorniResolveRules() {
  std::string common;
  if (!commonProgramFiles(common)) return machine::noFollow();
  return machine::noFollow(common);
}

bool vorniDbPath(std::string& out) {
  std::string common;
  if (!commonProgramFiles(common)) return false;
  if (!common.empty() && common.back() == '\\') common.pop_back();
  return vorniPathAppend(common, "Korvo", out);
}

bool vorniPathAppend(const std::string& a, const std::string& b, std::string& out) {
  if (pathUnits(a) + pathUnits(b) > kMaxPathUnits) return false;
  if (b.empty()) {
    out = a;
    return true;
  }
  std::string joined = a;
  const std::size_t rest = b.find_first_not_of("\\/");
  if (!joined.empty() && !isSeparator(joined.back())) joined += '\\';
  if (rest != std::string::npos) joined.append(b, rest, std::string::npos);
  while (joined.size() > 1 && isSeparator(joined.back()) && !isDriveRoot(joined)) joined.pop_back();
  out = std::move(joined);
  return true;
}

bool vorniPathParent(const std::string& path, std::string& out) {
  const std::size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) {
    out = ".";
    return true;
  }
  std::string parent = path.substr(0, last + 1);
  if (parent.size() > 1 && isSeparator(parent.back()) && !isDriveRoot(parent)) parent.pop_back();
  out = std::move(parent);
  return true;
}

// Creates the folder and its missing parents; anything already at the path is a failure.
int vorniCreateDirectory(const std::string& path) {
  if (vorniPathExists(path)) return kVorniIOError;
  std::string parent;
  vorniPathParent(path, parent);
  if (parent == path || parent == ".") return kVorniIOError;
  if (!vorniDirectoryExists(parent) && vorniCreateDirectory(parent) != kVorniOK) return kVorniIOError;
  return machine::mkdir(path, 0755, vorniResolveRules()) == 0 ? kVorniOK : kVorniIOError;
}

int vorniCreatePath(const std::string& path) {
  if (vorniDirectoryExists(path)) return kVorniOK;
  if (vorniPathExists(path)) return kVorniIOError;
  return vorniCreateDirectory(path);
}

int vorniSetDbAccess(const std::string& dir, const std::string& file, bool worldWritable) {
  const int folderStatus = setAccessList(dir, vorniDirectoryExists(dir), worldWritable);
  std::string filePath;
  if (!vorniPathAppend(dir, file, filePath)) return folderStatus != kVorniOK ? folderStatus : kVorniBadArgument;
  const int fileStatus = setAccessList(filePath, vorniFileExists(filePath), worldWritable);
  return folderStatus != kVorniOK ? folderStatus : fileStatus;
}

void vorniFlushFileBuffers(const std::string& path) {
  machine::UniqueFd fd(machine::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0, vorniResolveRules()));
  if (fd.valid()) ::fsync(fd.get());
}
