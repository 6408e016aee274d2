/*
 * Installs colour profile files into the colour folder under the image's WINDIR and records each
 * one in a table of the "security.sqlite" state store; the listing reads that table back. An
 * install checks that the machine is local, that the file is no folder and that it carries the
 * profile signature. It then copies the file unless it already is the installed file, and writes a
 * row keyed by file name. Both paths take the store's recursive lock before using a statement on
 * it.
 */
#include "platform/win/ColorProfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/image/CaseFold.h"
#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/win/Text.h"
#include "platform/win/StateStore.h"

namespace winplat {
namespace {

// Names that the wincase collation counts as equal share one row, so INSERT OR REPLACE overwrites
// them; the listing's ORDER BY name sorts with the same collation.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS color_profiles(name TEXT PRIMARY KEY COLLATE wincase, path TEXT NOT NULL);";

constexpr off_t kSignatureOffset = 36;
constexpr std::string_view kSignature = "acsp";

// False when the file cannot be opened or is too short: a 39-byte file gives pread only 3 of the 4
// bytes at offset 36.
[[nodiscard]] bool hasProfileSignature(const std::string& path) {
  const int fd = machine::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char bytes[4] = {};
  const bool read = ::pread(fd, bytes, sizeof bytes, kSignatureOffset) == static_cast<ssize_t>(sizeof bytes);
  ::close(fd);
  return read && std::string_view(bytes, sizeof bytes) == kSignature;
}

// Splits on either separator: "C:\a/b\x.icm" gives "x.icm"; a path with neither is returned whole.
[[nodiscard]] std::string_view fileName(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Compares device and inode, so a file already in the colour folder, even when reached by another
// spelling, is not copied onto itself; false when either stat fails, as for a profile not yet
// installed.
[[nodiscard]] bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return machine::stat(a, &first) == 0 && machine::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

// The last WINDIR entry with a non-empty value wins, its name matched after folding; trailing
// backslashes go, so "D:\Win\\" becomes "D:\Win".
std::wstring colorFolder() {
  std::string windows = "C:\\Windows";
  for (const auto& [name, value] : machine::machineConfig().environment) {
    if (machine::foldedEqual(name, "WINDIR") && !value.empty()) windows = value;
  }
  while (!windows.empty() && windows.back() == '\\') windows.pop_back();
  return utf8ToWide(windows + "\\System32\\spool\\drivers\\color");
}

bool installColorProfile(std::wstring_view machineName, std::wstring_view path) {
  if (!machineName.empty()) return false;
  const std::string source = wideToUtf8(path);
  if (machine::isDirectory(source) || !hasProfileSignature(source)) return false;
  const std::string folder = wideToUtf8(colorFolder());
  const std::string name(fileName(source));
  const std::string installed = machine::joinPath(folder, name);
  if (!sameFile(source, installed)) {
    if (machine::mkdirs(folder, 0755) != 0 || !machine::copyFile(source, installed, true)) return false;
  }
  detail::StateStore* store = detail::StateStore::open("security.sqlite", kSchema);
  if (store == nullptr) return false;
  // Recursive lock held for the statement's whole life, from preparing it to running it.
  std::lock_guard<std::recursive_mutex> guard(store->lock());
  detail::Statement record(*store, "INSERT OR REPLACE INTO color_profiles(name, path) VALUES (?, ?)");
  return record.bind(1, name).bind(2, installed).run();
}

std::vector<InstalledColorProfile> installedColorProfiles() {
  std::vector<InstalledColorProfile> profiles;
  detail::StateStore* store = detail::StateStore::open("security.sqlite", kSchema);
  if (store == nullptr) return profiles;
  std::lock_guard<std::recursive_mutex> guard(store->lock());
  detail::Statement query(*store, "SELECT name, path FROM color_profiles ORDER BY name");
  while (query.step() == SQLITE_ROW) profiles.push_back({utf8ToWide(query.text(0)), utf8ToWide(query.text(1))});
  return profiles;
}

}  // namespace winplat
