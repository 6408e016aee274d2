// The sample Windows machine of `make demo` and of the launcher's end-to-end test: a 64-bit
// machine with an administrator, the maker's common folders and products of every installer
// generation, each with its installer-database rows, its folders and files, its Uninstall key
// and its Windows Installer registration, plus the maker's entries in the hosts file.
#pragma once

#include "testing/ImageBuilder.h"

namespace testing_support {

// Lays the machine out in `image` (a Windows image). Throws std::runtime_error when a set-up
// step fails.
void makeWindowsDemoImage(ImageBuilder& image);

}  // namespace testing_support
