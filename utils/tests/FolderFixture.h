// Test support: a macOS machine image with the console user "alice" (uid 501, gid 20), the
// process's simulated effective user reset to root, no scripted folder or switch failures,
// and the main bundle unset. Shared by the tests of both folder-lookup numberings and of
// both builds' folder creation.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/mac/EffectiveUser.h"
#include "platform/mac/Folders.h"
#include "platform/mac/Processes.h"
#include "testing/ImageBuilder.h"
#include "utils/FileUtils.h"
#include "utils/tests/RecordingLogger.h"

namespace utils_testing {

inline constexpr uid_t kAliceUid = 501;
inline constexpr gid_t kAliceGid = 20;

// One value of a PathType numbering: the folder it gives (none: GetDirectoryPath fails), and
// whether it is looked up as the console user.
struct FolderExpectation {
  int value;
  std::optional<std::string> folder;
  bool asConsoleUser;
};

// Sets the process's file-creation mask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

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

  // Makes the bundle at `path` and runs the test as the program of that bundle.
  void runAsBundle(const std::string& path) {
    makeBundle(path);
    ::setenv("MACHINE_MAIN_BUNDLE", path.c_str(), 1);
  }

  // The entry itself (a link is not followed).
  struct stat statusOf(const std::string& path) const {
    struct stat status {};
    EXPECT_EQ(::lstat(image_.host(path).c_str(), &status), 0) << path;
    return status;
  }

  // Asks GetDirectoryPath (of the build the test links) for every value of `numbering`, each
  // from root: the folder, or false with the output untouched; the console user's folders
  // are looked up as that user, who is switched back at once.
  static void expectEveryValue(const std::vector<FolderExpectation>& numbering) {
    for (const FolderExpectation& e : numbering) {
      SCOPED_TRACE(e.value);
      macplat::resetEffectiveUser();
      std::string out = "untouched";
      RecordingLogger logger;
      const bool found = VESKUtils::FileUtils::GetDirectoryPath(
          VESKUtils::FileUtils::PathType(e.value), out, &logger);
      ASSERT_EQ(found, e.folder.has_value());
      EXPECT_EQ(out, e.folder.value_or("untouched"));
      EXPECT_TRUE(logger.records.empty());
      const std::vector<uid_t> switches =
          e.asConsoleUser ? std::vector<uid_t>{kAliceUid, 0} : std::vector<uid_t>{};
      EXPECT_EQ(macplat::euidHistory(), switches);
      EXPECT_EQ(macplat::geteuid(), 0u);
    }
  }

  testing_support::ImageBuilder image_;
  ScopedLogHooks hooks_;
};

}  // namespace utils_testing
