// A chain of nested folders deeper than a host path may be, for tests of tree walks.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/image/UniqueFd.h"
#include "testing/ImageBuilder.h"

namespace testing_support {

// Makes a chain of `depth` nested folders named `name` below the machine folder `top` (with a
// file "last.txt" at the bottom), a descriptor at a time: the chain may be far longer than a
// host path may be. False, with errno set, when a step fails.
inline bool makeChain(ImageBuilder& image, const std::string& top, int depth, const std::string& name) {
  image.folder(top);
  machine::UniqueFd folder(::open(image.host(top).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0; i < depth && folder.valid(); ++i) {
    if (::mkdirat(folder.get(), name.c_str(), 0755) != 0) return false;
    folder.reset(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!folder.valid()) return false;
  return machine::UniqueFd(::openat(folder.get(), "last.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)).valid();
}

}  // namespace testing_support
