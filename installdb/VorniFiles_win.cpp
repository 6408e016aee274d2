// The Windows bodies of the store's path and file functions (see VorniFiles.h). Texts are
// UTF-8 machine paths with "\" separators; the 260-unit limits count UTF-16 units.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "installdb/VorniFiles.h"
#include "installdb/VorniStatus.h"
#include "platform/image/UniqueFd.h"
#include "platform/win/Environment.h"
#include "platform/win/Text.h"

namespace {

constexpr std::size_t kMaxPathUnits = 260;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t pathUnits(const std::string& path) { return winplat::utf16Length(winplat::utf8ToWide(path)); }

// The common program-files folder (current path, else the default one), as UTF-8.
bool commonProgramFiles(std::string& out) {
  std::wstring folder;
  if (winplat::shellFolderPath(winplat::CSIDL_PROGRAM_FILES_COMMON, &folder) != 0 || folder.empty()) return false;
  out = winplat::wideToUtf8(folder);
  return true;
}

// A folder root such as "C:\" keeps its backslash, as PathRemoveBackslash keeps it.
bool isDriveRoot(const std::string& path) { return path.size() == 3 && path[1] == ':' && isSeparator(path[2]); }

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

// The access list of the database folder and file is not written by this build: its one
// program, the uninstall-order tool, opens the databases read-only and never applies it.
int vorniSetDbAccess(const std::string&, const std::string&, bool) { return kVorniOK; }

void vorniFlushFileBuffers(const std::string& path) {
  machine::UniqueFd fd(machine::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0, vorniResolveRules()));
  if (fd.valid()) ::fsync(fd.get());
}
