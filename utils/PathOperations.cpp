// Path composition and inspection.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/MachineFs.h"
#include "platform/mac/EffectiveUser.h"
#include "platform/mac/MacUsers.h"
#include "utils/FileUtils.h"
#include "utils/FolderLookup.h"

namespace VESKUtils {
namespace {

// The platform writes this file into folders that a person opened in the file browser; it
// does not make a folder count as used.
constexpr const char* kFolderViewSettings = ".DS_Store";

// "~" and "~name" at the start of a path, as the platform's path standardisation expands
// them; an unknown user or a user without a home leaves the text as it is.
std::string expandHome(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const size_t slash = path.find('/');
  const std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::optional<macplat::UserInfo> user =
      name.empty() ? macplat::userById(macplat::geteuid()) : macplat::userByName(name);
  if (!user || !user->home) return path;
  return *user->home + (slash == std::string::npos ? std::string() : path.substr(slash));
}

// Lexical standardisation: empty and "." components dropped; ".." removes the component
// before it in an absolute path (and stays at "/"), and is kept in a relative one.
std::string standardise(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> kept;
  size_t from = 0;
  while (from <= path.size()) {
    size_t end = path.find('/', from);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(from, end - from);
    from = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == ".." && absolute) {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(component);
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += '/';
    result += kept[i];
  }
  if (result.empty() && !path.empty()) result = ".";
  return result;
}

}  // namespace

bool FileUtils::AppendPath(std::string& base, const std::string& part, void*) {
  if (base.empty() || part.empty()) return false;
  const size_t start = part.find_first_not_of('/');
  if (start == std::string::npos) return true;
  if (base.back() != '/') base += '/';
  base.append(part, start, std::string::npos);
  return true;
}

bool FileUtils::PathExists(const std::string& path, void* logger) {
  bool isFolder = false;
  return PathExists(path, isFolder, logger);
}

bool FileUtils::PathExists(const std::string& path, bool& isFolder, void*) {
  struct stat status {};
  const bool exists = machine::stat(path, &status) == 0;
  isFolder = exists && S_ISDIR(status.st_mode);
  return exists;
}

bool FileUtils::isDirectoryEmpty(const std::string& path) {
  if (path.empty()) return false;
  const int descriptor = machine::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  DIR* folder = ::fdopendir(descriptor);
  if (folder == nullptr) {
    ::close(descriptor);
    return false;
  }
  bool empty = true;
  errno = 0;
  // Stops at the first entry that counts: a folder of a million entries is not listed.
  while (const dirent* entry = ::readdir(folder)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::strcmp(name, kFolderViewSettings) == 0) {
      continue;
    }
    empty = false;
    break;
  }
  const bool readFailed = empty && errno != 0;
  ::closedir(folder);
  return empty && !readFailed;
}

bool FileUtils::GetParentDirectory(std::string& path) {
  path = parentOf(path);
  return true;
}

bool FileUtils::RemoveSeparatorAtEnd(std::string& path) {
  if (path.empty()) return false;
  const size_t last = path.find_last_not_of('/');
  // A path of separators only is the root folder, which must not become the empty (relative)
  // path.
  path.resize(last == std::string::npos ? 1 : last + 1);
  return true;
}

bool FileUtils::ConvertPathToOSPath(std::string& path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  path = standardise(expandHome(path));
  return true;
}

bool FileUtils::GetFileNameFromPath(const std::string& path, std::string& out, void*) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) out = path.substr(slash + 1);
  return true;
}

}  // namespace VESKUtils
