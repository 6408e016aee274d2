// Removal of a host folder tree, for code that cleans up host folders it made itself (test
// images): the same walk as machine::removeTree, without machine paths or injected faults.
#pragma once

#include <string>

namespace machine {

// Removes entry `name` of folder `parentFd` and everything below it. Never follows a link,
// never recurses, and holds a bounded number of descriptors however deep the tree. True when
// everything went.
[[nodiscard]] bool removeHostTree(int parentFd, const std::string& name);

}  // namespace machine
