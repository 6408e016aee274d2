// Finding a Windows name in a folder without regard to case, without reading the folder on
// every look-up. Internal to the image layer.
//
// A folder read once is kept as an index of its names by folded form. The index is used
// while the folder's modification and change times stay as they were when it was read, and
// read again when they moved. A folder read in the same clock tick as its last change is
// read again next time, since a change later in that tick would leave its times as they are.
// The layer's own creates, renames and removals keep the index in step (FolderChange), so
// that removing entries one by one does not read the folder again after each. A change that
// another process makes in the same folder within the clock tick of one of the layer's own
// may then go unseen until the folder changes again: a look-up in another case misses that
// name, or finds a name that is gone (and the call on it fails); it never reaches anything
// but the names of that folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace machine {

// The name in folder `dirFd` equal to `name` without regard to case; the first in byte order
// when several are. Empty when there is none; nullopt with errno set when the folder cannot
// be read.
[[nodiscard]] std::optional<std::string> findFolded(int dirFd, std::string_view name);

// One change this layer makes in folder `dirFd`: made before the change, told what changed
// after it succeeded. An index that was current before the change takes it in; any other is
// dropped. Does nothing when `windowsPath` is false (names are then never folded) and costs
// nothing more when no folder is indexed.
class FolderChange {
 public:
  FolderChange(int dirFd, bool windowsPath);
  FolderChange(const FolderChange&) = delete;
  FolderChange& operator=(const FolderChange&) = delete;

  void added(std::string_view name);
  void removed(std::string_view name);

 private:
  void apply(std::string_view name, bool add);

  int dirFd_;
  bool tracked_ = false;  // the folder had an index
  bool inStep_ = false;   // ... and it was current
  struct stat before_ {};
};

}  // namespace machine
