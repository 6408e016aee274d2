// Test support: a macOS machine image with the console user "alice" (uid 501, gid 20), the
// process's simulated effective user reset to root, no scripted folder or switch failures,
// and the main bundle unset. Shared by the tests of both folder-lookup numberings.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"
#include "platform/mac/Processes.h"
#include "testing/ImageBuilder.h"
#include "utils/tests/RecordingLogger.h"

namespace utils_testing {

inline constexpr uid_t kAliceUid = 501;
inline constexpr gid_t kAliceGid = 20;

class FolderFixture : public ::testing::Test {
 protected:
  FolderFixture() {
    ::unsetenv("MACHINE_MAIN_BUNDLE");
    image_.addUser("alice", kAliceUid, kAliceGid).setConsoleUser("alice");
    resetPlatform();
  }
  ~FolderFixture() override {
    resetPlatform();
    ::unsetenv("MACHINE_MAIN_BUNDLE");
  }

  static void resetPlatform() {
    macplat::resetEffectiveUser();
    macplat::clearFolderFailures();
    macplat::clearProcessScripts();
  }

  // A bundle at `path` whose Info.plist names the executable "Tool".
  void makeBundle(const std::string& path) {
    image_.file(path + "/Contents/Info.plist",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                "<key>CFBundleExecutable</key><string>Tool</string></dict></plist>\n");
    image_.file(path + "/Contents/MacOS/Tool", "#!\n", 0755);
  }

  testing_support::ImageBuilder image_;
  ScopedLogHooks hooks_;
};

}  // namespace utils_testing
