// A walk through a folder tree of the image by open folders, for code that applies rules of
// its own to every entry it meets (the Windows stand-in's tree deletes and access repairs).
//
// The walk holds the folder it is in open and keeps, for each folder above, only its device
// and inode. A sub-folder is entered by its name in the folder held, with O_NOFOLLOW, so an
// entry swapped for a link after it was listed is never entered; going back up opens ".." and
// checks that it is the folder the walk came from. No path is
// resolved again below the start, so a walk takes time linear in the entries it meets and one
// folder descriptor however deep the tree. The machine path is kept beside, for the injected
// faults and locked files that removals check (Faults.h) and for messages.
//
// A walk whose way back up was moved (".." is not the folder it came from) is lost: leave()
// and every later call fail with ESTALE, and nothing more is touched.
//
// Thread safety: one walk is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/MachineFs.h"

namespace machine {

class FolderWalk {
 public:
  FolderWalk();
  ~FolderWalk();
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  // Starts in the folder at `path`, resolved with `how`; the folder itself is never a link
  // (ELOOP). A path ending in "." or ".." is refused (EINVAL). False with errno and
  // lastError() set.
  [[nodiscard]] bool start(std::string_view path, const Resolve& how = noFollow());
  // Enters sub-folder `name` of the folder the walk is in: ELOOP when a link is there, ENOTDIR
  // when a file is, ENOENT when nothing is. False with errno and lastError() set.
  [[nodiscard]] bool enter(const std::string& name);
  // Goes back to the folder above. Leaving the start folder reaches its parent, where only the
  // start folder's own entry may be acted on (its name is startName()); the top of the machine
  // has none (EBUSY).
  [[nodiscard]] bool leave();

  // 1 in the start folder, one more per folder entered, 0 above the start folder.
  [[nodiscard]] size_t depth() const;
  // The folder the walk is in (above the start folder, its parent, held with O_PATH).
  [[nodiscard]] int fd() const;
  // The start folder's name in its parent, as found on disk.
  [[nodiscard]] const std::string& startName() const;
  // The machine path of entry `name` of the folder the walk is in.
  [[nodiscard]] std::string pathOf(std::string_view name) const;

  // The names in the folder the walk is in, without "." and "..", sorted as list() sorts
  // them. nullopt with errno and lastError() set when it cannot be read.
  [[nodiscard]] std::optional<std::vector<std::string>> list();
  // Removes entry `name` of the folder the walk is in: a file or a link (the link itself), or
  // with `folder` an empty folder. Checks the injected faults and locked files as unlink()
  // and rmdir() do. 0, or -1 with errno and lastError() set.
  [[nodiscard]] int remove(const std::string& name, bool folder);

  // Code that fills a folder it made (an unpacking) creates its entries here, so that a
  // folder renamed and replaced meanwhile never receives them. For a Windows walk a name is
  // matched without regard to case, as a path would be: the name found on disk is used.
  //
  // The entry of the folder the walk is in that `name` names: `name` itself when an entry of
  // exactly that name exists or the walk is not of a Windows path, else the name found
  // without regard to case, else `name`.
  [[nodiscard]] std::string nameOnDisk(const std::string& name);
  // Makes folder `name` in the folder the walk is in, with the checks of mkdir() (injected
  // write faults). 0, or -1 with errno and lastError() set (EEXIST when anything is there).
  [[nodiscard]] int makeFolder(const std::string& name, mode_t mode);
  // Opens file `name` of the folder the walk is in as open() does with O_NOFOLLOW: never
  // through a link, and for writing never a file with more than one name. Write access,
  // O_CREAT or O_TRUNC make the checks of a write. The descriptor belongs to the caller; -1
  // with errno and lastError() set.
  [[nodiscard]] int openFile(const std::string& name, int flags, mode_t mode);

 private:
  struct State;

  [[nodiscard]] bool lost(std::string_view name);
  // True (having set errno and lastError()) when `name` cannot name an entry of the folder the
  // walk is in for `operation`: empty, "." or "..", holding a separator, or the walk above its
  // start.
  [[nodiscard]] bool refusedName(const char* operation, const std::string& name);

  std::unique_ptr<State> state_;
};

}  // namespace machine
