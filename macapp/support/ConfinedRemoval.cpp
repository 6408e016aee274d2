#include "macapp/support/ConfinedRemoval.h"

#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

#include "macapp/support/AppLog.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/path/LexicalPath.h"

namespace krvt {
namespace {

using Kind = Removal::Kind;

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

Removal outcome(Kind kind, std::string path = {}, std::string detail = {}) {
  return Removal{kind, std::move(path), std::move(detail)};
}

bool isMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

// lstat with links refused in every component but the last.
std::optional<struct stat> examine(const std::string& path, Removal* failure) {
  struct stat info {};
  if (machine::lstat(path, &info, machine::noFollow()) == 0) return info;
  const int error = errno;
  if (isMissingError(error)) {
    *failure = outcome(Kind::Missing, path);
  } else if (error == ELOOP) {
    *failure = outcome(Kind::LinkLeavesRoot, path, path);
  } else {
    *failure = outcome(Kind::Unreadable, path, machine::lastError());
  }
  return std::nullopt;
}

// Removes `path`, refusing a link in any component but the last, which goes itself. The
// unlink settles a file or link, and whether anything is there, in one look-up; only a folder
// needs the tree removal after it. nullopt when a link on the way refused the look-up.
std::optional<Removal> removeWithoutLinks(const std::string& path) {
  if (machine::unlink(path, machine::noFollow()) == 0) return outcome(Kind::Removed, path);
  const int error = errno;
  if (isMissingError(error)) return outcome(Kind::Missing, path);
  if (error == ELOOP) return std::nullopt;
  if (error != EISDIR) {
    // Refused for another reason (a locked file, no rights): it may still be missing, or a
    // folder whose tree removal takes what it can.
    const std::string why = machine::lastError();
    Removal failure;
    const std::optional<struct stat> info = examine(path, &failure);
    if (!info) return failure.kind == Kind::LinkLeavesRoot ? std::nullopt : std::optional<Removal>(failure);
    if (!S_ISDIR(info->st_mode)) return outcome(Kind::Failed, path, why);
  }
  if (machine::removeTree(path, machine::noFollow())) return outcome(Kind::Removed, path);
  return outcome(Kind::Failed, path, machine::lastError());
}

// `path` (below `root`) with its intermediate links replaced by their targets while they stay
// inside the root, once the item itself is known to be there. The last component is never
// followed. nullopt with *failure set when the path is refused, missing or unreadable.
std::optional<std::string> confineToRoot(const std::string& path, const std::string& root, Removal* failure) {
  const auto refuse = [&](Removal refusal) -> std::optional<std::string> {
    *failure = std::move(refusal);
    return std::nullopt;
  };
  // The root must be reached without a link, and each link below it must stay inside it.
  const std::optional<struct stat> rootInfo = examine(root, failure);
  if (!rootInfo) return std::nullopt;
  if (S_ISLNK(rootInfo->st_mode)) return refuse(outcome(Kind::LinkLeavesRoot, path, root));
  if (!S_ISDIR(rootInfo->st_mode)) return refuse(outcome(Kind::Missing, path));

  const std::size_t rootDepth = lexical::pathComponents(root).size();
  std::vector<std::string> all = lexical::pathComponents(path);
  std::deque<std::string> remaining(all.begin() + static_cast<std::ptrdiff_t>(rootDepth), all.end());
  std::string current = root;
  int linksFollowed = 0;
  while (remaining.size() > 1) {
    const std::string candidate = lexical::appendPathComponent(current, remaining.front());
    remaining.pop_front();
    const std::optional<struct stat> info = examine(candidate, failure);
    if (!info) return std::nullopt;
    if (S_ISDIR(info->st_mode)) {
      current = candidate;
      continue;
    }
    if (!S_ISLNK(info->st_mode)) return refuse(outcome(Kind::Missing, path));
    if (++linksFollowed > kMaxLinks) {
      return refuse(outcome(Kind::Unreadable, path, candidate + ": too many levels of symbolic links"));
    }
    const std::optional<std::string> target = machine::readlink(candidate, machine::noFollow());
    if (!target) return refuse(outcome(Kind::Unreadable, path, machine::lastError()));
    const std::string resolved =
        lexical::normalizePath(lexical::isAbsolutePath(*target) ? *target : lexical::appendPathComponent(current, *target));
    if (!lexical::isSameOrBelow(resolved, root)) return refuse(outcome(Kind::LinkLeavesRoot, path, candidate));
    const std::vector<std::string> spliced = lexical::pathComponents(resolved);
    remaining.insert(remaining.begin(), spliced.begin() + static_cast<std::ptrdiff_t>(rootDepth),
                     spliced.end());
    current = root;
  }
  const std::string item = remaining.empty() ? current : lexical::appendPathComponent(current, remaining.front());
  if (!examine(item, failure)) return std::nullopt;
  return item;
}

Removal refusalOf(ProtectedPaths::Verdict verdict, std::string path) {
  return outcome(verdict == ProtectedPaths::Verdict::SystemFolder ? Kind::SystemFolder : Kind::Protected,
                 std::move(path));
}

// Every item below `folder`, each folder before its contents; links are listed, not entered.
// Walks with its own stack, so that a deep tree a user built cannot exhaust the call stack.
std::vector<std::string> listBelow(const std::string& folder) {
  std::vector<std::string> items;
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    const std::optional<std::vector<std::string>> names = machine::list(current, machine::noFollow());
    if (!names) continue;
    for (auto name = names->rbegin(); name != names->rend(); ++name) {
      const std::string item = lexical::appendPathComponent(current, *name);
      struct stat info {};
      if (machine::lstat(item, &info, machine::noFollow()) == 0 && S_ISDIR(info.st_mode)) pending.push_back(item);
    }
    for (const std::string& name : *names) items.push_back(lexical::appendPathComponent(current, name));
  }
  return items;
}

// A removal counts as done only when a look at the path finds nothing there.
Removal confirmed(Removal removal) {
  if (removal.kind != Kind::Removed) return removal;
  struct stat info {};
  if (machine::lstat(removal.path, &info, machine::noFollow()) != 0 && isMissingError(errno)) return removal;
  return outcome(Kind::Failed, std::move(removal.path), "it is still there");
}

}  // namespace

Removal removeConfined(std::string_view path, std::string_view root, const ProtectedPaths& protectedPaths) {
  if (!lexical::isAbsolutePath(path)) return outcome(Kind::Relative, std::string(path));
  const std::string normalized = lexical::normalizePath(path);
  if (const ProtectedPaths::Verdict verdict = protectedPaths.check(path); verdict != ProtectedPaths::Verdict::Removable) {
    return refusalOf(verdict, normalized);
  }
  const std::string confiningRoot = lexical::isAbsolutePath(root) ? lexical::normalizePath(root) : lexical::parentPath(normalized);
  if (!lexical::isSameOrBelow(normalized, confiningRoot)) return outcome(Kind::OutsideRoot, normalized, confiningRoot);
  // Most paths hold no link at all: one look-up settles them.
  if (std::optional<Removal> removal = removeWithoutLinks(normalized)) return confirmed(std::move(*removal));
  // A link on the way: follow it only inside the root, and judge where it led.
  Removal failure;
  const std::optional<std::string> target = confineToRoot(normalized, confiningRoot, &failure);
  if (!target) return failure;
  if (const ProtectedPaths::Verdict verdict = protectedPaths.check(*target);
      verdict != ProtectedPaths::Verdict::Removable) {
    return refusalOf(verdict, *target);
  }
  if (std::optional<Removal> removal = removeWithoutLinks(*target)) return confirmed(std::move(*removal));
  // A link appeared on the way since the check: it is not followed.
  return outcome(Kind::LinkLeavesRoot, *target, *target);
}

bool isFailure(const Removal& removal) {
  switch (removal.kind) {
    case Kind::Failed:
    case Kind::OutsideRoot:
    case Kind::LinkLeavesRoot:
    case Kind::Unreadable: return true;
    case Kind::Removed:
    case Kind::Missing:
    case Kind::Relative:
    case Kind::SystemFolder:
    case Kind::Protected: return false;
  }
  return true;
}

void logNotRemoved(const Removal& removal, std::string_view listedPath) {
  switch (removal.kind) {
    case Kind::Removed:
    case Kind::Failed:
    case Kind::SystemFolder: return;
    case Kind::Missing:
    case Kind::Relative: appLog("%@, no such file or directory.", {listedPath}); return;
    case Kind::Protected: appLog("Skipped protected folder : %@", {removal.path}); return;
    case Kind::OutsideRoot:
      appLog("ERROR: Not removing %@: it lies outside %@", {listedPath, removal.detail});
      return;
    case Kind::LinkLeavesRoot:
      appLog("ERROR: Not removing %@: the symbolic link %@ leads out of its folder", {listedPath, removal.detail});
      return;
    case Kind::Unreadable: appLog("ERROR: Cannot examine %@: %@", {listedPath, removal.detail}); return;
  }
}

void removeWhatRemainsBelow(const std::string& path) {
  for (const std::string& item : listBelow(path)) {
    if (machine::lexists(item, machine::noFollow())) {
      static_cast<void>(machine::removeTree(item, machine::noFollow()));
    }
  }
}

}  // namespace krvt
