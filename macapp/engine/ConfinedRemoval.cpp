/*
 * Decides whether a listed path may be removed and removes it without letting a symbolic link
 * carry the removal elsewhere. locateRemovalTarget first rejects relative and protected paths.
 * confineToRoot then walks the path below its root one component at a time through examine,
 * splicing an intermediate link's target into the walk only while that target stays inside the
 * root. removeConfined chains location, removal and the logging of refusals, and
 * removeWhatRemainsBelow is a second pass over what a failed removal left behind.
 */
#include "macapp/engine/ConfinedRemoval.h"

#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <vector>

#include "macapp/engine/AppLog.h"
#include "macapp/engine/LexicalPath.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"

namespace krvt {
namespace {

using Kind = RemovalTarget::Kind;

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

RemovalTarget outcome(Kind kind, std::string path = {}, std::string detail = {}) {
  return RemovalTarget{kind, std::move(path), std::move(detail)};
}

// ENOTDIR counts as missing: when a component on the way is a file, nothing can exist below it.
bool isMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

// lstat with links refused in every component but the last.
std::optional<struct stat> examine(const std::string& path, RemovalTarget* failure) {
  struct stat info {};
  if (machine::lstat(path, &info, machine::noFollow()) == 0) return info;
  const int error = errno;
  // ELOOP is taken to mean that a link was refused on the way, so the whole path is reported as
  // LinkLeavesRoot. confineToRoot treats that as its cue to walk component by component.
  if (isMissingError(error)) {
    *failure = outcome(Kind::Missing, path);
  } else if (error == ELOOP) {
    *failure = outcome(Kind::LinkLeavesRoot, path, path);
  } else {
    *failure = outcome(Kind::Unreadable, path, machine::lastError());
  }
  return std::nullopt;
}

// Replaces the intermediate links of `path` (below `root`) by their targets while they stay
// inside the root, and makes sure the item itself is there. The last component is never
// followed.
RemovalTarget confineToRoot(const std::string& path, const std::string& root) {
  // A path that lexically leaves the root is refused before any look-up is made.
  if (!isSameOrBelow(path, root)) return outcome(Kind::LinkLeavesRoot, path, path);
  // Most paths hold no link at all: one look-up that refuses every link settles them.
  RemovalTarget failure;
  if (examine(path, &failure)) return outcome(Kind::Ready, path);
  // Only a refused link justifies the slow walk; any other failure, or any failure on the root
  // itself, is final.
  if (failure.kind != Kind::LinkLeavesRoot || path == root) return failure;

  // A link on the way: the root must be reached without one, and each link below it must
  // stay inside it.
  const std::optional<struct stat> rootInfo = examine(root, &failure);
  if (!rootInfo) return failure;
  if (S_ISLNK(rootInfo->st_mode)) return outcome(Kind::LinkLeavesRoot, path, root);
  if (!S_ISDIR(rootInfo->st_mode)) return outcome(Kind::Missing, path);

  const std::size_t rootDepth = pathComponents(root).size();
  std::vector<std::string> all = pathComponents(path);
  // The walk keeps only the components below the root; the root itself was checked above and is
  // never resolved again.
  std::deque<std::string> remaining(all.begin() + static_cast<std::ptrdiff_t>(rootDepth), all.end());
  std::string current = root;
  int linksFollowed = 0;
  // The last component always stays in remaining, so it is never followed. Example: root /A and
  // path /A/b/c, where b links to d. Remaining starts as [b, c]; /A/b resolves to /A/d, so
  // remaining becomes [d, c] and current goes back to /A. Then /A/d is a folder, so the item is
  // /A/d/c.
  while (remaining.size() > 1) {
    const std::string candidate = appendPathComponent(current, remaining.front());
    remaining.pop_front();
    const std::optional<struct stat> info = examine(candidate, &failure);
    if (!info) return failure;
    if (S_ISDIR(info->st_mode)) {
      current = candidate;
      continue;
    }
    if (!S_ISLNK(info->st_mode)) return outcome(Kind::Missing, path);
    // The count covers the whole walk rather than a single link, so a chain of links that stays
    // inside the root still ends.
    if (++linksFollowed > kMaxLinks) {
      return outcome(Kind::Unreadable, path, candidate + ": too many levels of symbolic links");
    }
    const std::optional<std::string> target = machine::readlink(candidate, machine::noFollow());
    if (!target) return outcome(Kind::Unreadable, path, machine::lastError());
    const std::string resolved =
        normalizePath(isAbsolutePath(*target) ? *target : appendPathComponent(current, *target));
    if (!isSameOrBelow(resolved, root)) return outcome(Kind::LinkLeavesRoot, path, candidate);
    const std::vector<std::string> spliced = pathComponents(resolved);
    remaining.insert(remaining.begin(), spliced.begin() + static_cast<std::ptrdiff_t>(rootDepth),
                     spliced.end());
    // The resolved path is absolute and below the root, so its components past the root's depth go
    // in front of the rest. The walk then restarts from the root and examines every component of
    // the target again.
    current = root;
  }
  const std::string item = remaining.empty() ? current : appendPathComponent(current, remaining.front());
  // The final component is examined without following, so a link there is itself the item to
  // remove.
  if (!examine(item, &failure)) return failure;
  return outcome(Kind::Ready, item);
}

// Every item below `folder`, each folder before its contents; links are listed, not entered.
void listBelow(const std::string& folder, std::vector<std::string>* items) {
  // A folder that cannot be listed adds nothing. An item whose lstat fails stays in the list but
  // is not entered.
  const std::optional<std::vector<std::string>> names = machine::list(folder, machine::noFollow());
  if (!names) return;
  for (const std::string& name : *names) {
    const std::string item = appendPathComponent(folder, name);
    items->push_back(item);
    struct stat info {};
    if (machine::lstat(item, &info, machine::noFollow()) == 0 && S_ISDIR(info.st_mode)) {
      listBelow(item, items);
    }
  }
}

}  // namespace

RemovalTarget locateRemovalTarget(std::string_view path, std::string_view root,
                                  const ProtectedPaths& protectedPaths) {
  if (!isAbsolutePath(path)) return outcome(Kind::Relative, std::string(path));
  const std::string normalized = normalizePath(path);
  switch (protectedPaths.check(path)) {
    case ProtectedPaths::Verdict::SystemFolder: return outcome(Kind::SystemFolder, normalized);
    case ProtectedPaths::Verdict::Protected: return outcome(Kind::Protected, normalized);
    case ProtectedPaths::Verdict::Removable: break;
  }
  // A root that is not absolute, the empty one included, becomes the path's parent. Then only the
  // last component lies below the root, so no link is followed.
  const std::string confiningRoot =
      isAbsolutePath(root) ? normalizePath(root) : parentPath(normalized);
  RemovalTarget target = confineToRoot(normalized, confiningRoot);
  if (target.kind != Kind::Ready) return target;
  // Following intermediate links may land on a protected folder that the listed path did not name,
  // so the resolved path is checked again.
  if (target.path != normalized && protectedPaths.check(target.path) != ProtectedPaths::Verdict::Removable) {
    return outcome(Kind::Protected, target.path);
  }
  return target;
}

void logTargetNotRemoved(const RemovalTarget& target, std::string_view listedPath) {
  switch (target.kind) {
    case Kind::Ready:
    case Kind::SystemFolder: return;
    case Kind::Missing:
    case Kind::Relative: appLog("%@, no such file or directory.", {listedPath}); return;
    case Kind::Protected: appLog("Skipped protected folder : %@", {target.path}); return;
    case Kind::LinkLeavesRoot:
      appLog("ERROR: Not removing %@: the symbolic link %@ leads out of its folder", {listedPath, target.detail});
      return;
    case Kind::Unreadable: appLog("ERROR: Cannot examine %@: %@", {listedPath, target.detail}); return;
  }
}

bool removeLocatedTarget(const std::string& path) {
  return machine::removeTree(path, machine::noFollow());
}

RemovalResult removeConfined(std::string_view path, std::string_view root, const ProtectedPaths& protectedPaths) {
  const RemovalTarget target = locateRemovalTarget(path, root, protectedPaths);
  switch (target.kind) {
    case Kind::Ready: return removeLocatedTarget(target.path) ? RemovalResult::Removed : RemovalResult::Failed;
    case Kind::Missing: return RemovalResult::Missing;
    // Every other kind, Relative included, is refused.
    default: logTargetNotRemoved(target, path); return RemovalResult::Refused;
  }
}

void removeWhatRemainsBelow(const std::string& path) {
  std::vector<std::string> items;
  listBelow(path, &items);
  for (const std::string& item : items) {
    // Every item was listed before any removal, so an item removed along with an earlier folder no
    // longer exists and is skipped. A failed attempt is ignored and the next item is tried.
    if (machine::lexists(item, machine::noFollow())) {
      static_cast<void>(machine::removeTree(item, machine::noFollow()));
    }
  }
}

}  // namespace krvt
