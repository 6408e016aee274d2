// Finding files by extension in a folder tree.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/image/MachineFs.h"
#include "utils/FileUtils.h"

namespace VESKUtils {
namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Walks depth first, in listing order, with a stack of its own: a user can nest folders far
// deeper than the call stack could follow. Each level keeps only its names and the length of
// its part of the one relative path, so memory grows with the tree, not with its depth squared.
class ExtensionWalk {
 public:
  ExtensionWalk(const std::string& root, std::string suffix, bool intoSubfolders,
                std::vector<std::string>& found)
      : root_(root), suffix_(std::move(suffix)), intoSubfolders_(intoSubfolders), found_(found) {}

  // A folder that cannot be listed adds nothing; the rest is still walked.
  void walk() {
    std::string relative;  // of the entry being looked at, below the root
    std::vector<Level> levels;
    enter(root_, 0, &levels);
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.next == level.names.size()) {
        levels.pop_back();
        continue;
      }
      const std::string& name = level.names[level.next++];
      relative.resize(level.relativeLength);
      if (!relative.empty()) relative += '/';
      relative += name;
      std::string full = root_;
      FileUtils::AppendPath(full, relative);
      struct stat status {};
      // A link is an entry like a file: it is listed when its name fits and never descended
      // into, so a link to a parent folder cannot make the walk endless.
      const bool isFolder = machine::lstat(full, &status) == 0 && S_ISDIR(status.st_mode);
      if (isFolder && !intoSubfolders_) continue;
      if (relative.size() > suffix_.size() && endsWith(relative, suffix_)) found_.push_back(full);
      if (isFolder) enter(full, relative.size(), &levels);
    }
  }

 private:
  struct Level {
    std::vector<std::string> names;
    size_t next = 0;
    size_t relativeLength = 0;  // of the folder's own relative path
  };

  static void enter(const std::string& folder, size_t relativeLength, std::vector<Level>* levels) {
    std::optional<std::vector<std::string>> names = machine::list(folder);
    if (names && !names->empty()) levels->push_back(Level{std::move(*names), 0, relativeLength});
  }

  const std::string& root_;
  const std::string suffix_;
  const bool intoSubfolders_;
  std::vector<std::string>& found_;
};

}  // namespace

bool FileUtils::GetFilePathsWithExtensionAtPath(const std::string& folder,
                                                const std::string& extension,
                                                std::vector<std::string>& list,
                                                bool intoSubfolders, void*) {
  std::string suffix = extension;
  if (suffix.empty() || suffix[0] != '.') suffix.insert(0, ".");
  ExtensionWalk walk(folder, std::move(suffix), intoSubfolders, list);
  walk.walk();
  return true;
}

}  // namespace VESKUtils
