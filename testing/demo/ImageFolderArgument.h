// The image folder that a sample-image maker is given on its command line.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// The folder `argument` names, as the system resolves it: a relative path starts at the
// working directory, and "..", "." and links on the part that exists are resolved, since a
// machine image is named by an absolute path without them (MACHINE_IMAGE); a trailing "/"
// goes. Throws std::filesystem::filesystem_error when the working directory or the existing
// part cannot be read.
inline std::string imageFolderArgument(const std::string& argument) {
  std::string folder = std::filesystem::weakly_canonical(std::filesystem::absolute(argument)).string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace testing_support
