// The walk that removes a folder tree below a descriptor. Internal to the image layer.
//
// A user can make a tree deeper than the stack allows and than the process may hold folders
// open, so the walk keeps an explicit stack of folders, each known by its name (kept once)
// and its device and inode, and holds at most a budget of them open. A folder whose
// descriptor was let go is reopened from the deepest one still held, a component at a time
// with O_NOFOLLOW, and must still be the same folder; ".." is never used. Memory grows with
// the depth and the names of the folder being emptied, never with the depth squared.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/MachinePath.h"

namespace machine {

class TreeRemoval {
 public:
  // With `machinePath` (the lexical form of `text`, the path the caller named), removals
  // check the injected faults and locked files and failures are reported through fail();
  // without, the walk is a plain host clean-up.
  TreeRemoval(std::optional<MachinePath> machinePath, std::string text);
  ~TreeRemoval();
  TreeRemoval(const TreeRemoval&) = delete;
  TreeRemoval& operator=(const TreeRemoval&) = delete;

  // Removes entry `leaf` of folder `parent` and everything below it; a link is removed, never
  // entered. Goes on past failures. True when nothing failed; otherwise errno and lastError()
  // are those of the first failure.
  [[nodiscard]] bool run(int parent, const std::string& leaf);

 private:
  struct Frame;

  [[nodiscard]] int parentOf(size_t index) const;
  [[nodiscard]] const std::string& nameOf(size_t index) const;
  [[nodiscard]] std::string textOf(size_t index, std::string_view child) const;
  void failed(size_t index, std::string_view child, int error, std::string_view detail = {});
  [[nodiscard]] int fault(std::string_view child);
  void held(size_t index);
  [[nodiscard]] bool releaseShallowest(size_t below);
  void dropFrom(size_t index);
  [[nodiscard]] int openFolder(int parent, const std::string& name, size_t keepFrom);
  [[nodiscard]] bool reopen(size_t index);
  void removeEntry(int parent, const std::string& name, size_t index, std::string_view child, int flags);
  void visit(const std::string& name);

  bool machine_;
  MachinePath path_;  // the path named, then the names of frames 1.. (frame 0 is the path)
  size_t base_ = 0;
  std::string text_;
  int top_ = -1;
  std::string leaf_;
  std::vector<Frame> frames_;
  size_t budget_;
  std::vector<size_t> heldFrames_;  // frames whose descriptor is open, shallowest first
  size_t spacing_ = 16;
  bool ok_ = true;
  int firstError_ = 0;
  std::string firstMessage_;
};

}  // namespace machine
