/*
 * Tests ImageBuilder, which makes a macOS or Windows machine image in a host folder and points
 * MACHINE_IMAGE at it while it lives, so that machine:: calls such as isDirectory, stat and
 * machineConfig resolve paths inside that image. Each test builds an image, changes it through the
 * builder and checks the result through machine:: or through raw host calls. They cover each
 * system's default layout, users and configuration text, files, links and owners, and the refusal
 * of paths that leave the image. They also cover what the destructor restores and removes, and
 * images kept in a given folder.
 */
#include "testing/ImageBuilder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/image/tests/HostSentinel.h"

namespace {

using testing_support::ImageBuilder;

// Returns nullopt for an unset variable, so a check can tell unset apart from set to an empty
// value.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Uses lstat, so a link counts as existing without being followed, and looks at the host path
// directly rather than through the image.
bool hostExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

TEST(ImageBuilder, MacImageHasTheSystemFoldersAndLinks) {
  ImageBuilder image;
  // The default constructor makes a macOS image in a root of its own choosing and makes it the
  // current image.
  EXPECT_EQ(machine::imageRoot().value_or(""), image.root());
  for (const char* folder : {"/Applications/Utilities", "/Library/Application Support", "/Library/Preferences",
                             "/Library/Logs", "/Users/Shared", "/var/root", "/private/etc", "/private/tmp",
                             "/etc", "/tmp"}) {
    EXPECT_TRUE(machine::isDirectory(folder)) << folder << ": " << machine::lastError();
  }
  // /etc and /tmp are relative links into private/, so they resolve inside the image and never
  // reach the host's own folders.
  EXPECT_EQ(machine::readlink("/etc").value_or(""), "private/etc");
  EXPECT_EQ(machine::readlink("/tmp").value_or(""), "private/tmp");
  EXPECT_EQ(image.read("/.machine/machine.conf").value_or(""), "[machine]\nos = macos\n");
  EXPECT_EQ(machine::machineConfig().os, "macos");
}

TEST(ImageBuilder, WindowsImageHasTheDriveFolders) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  // Drive letters map to drives/<lower-case letter> below the root, and both separators are
  // accepted: "c:/Windows\\System32" becomes root + "/drives/c/Windows/System32".
  EXPECT_EQ(image.host("c:/Windows\\System32"), image.root() + "/drives/c/Windows/System32");
  for (const char* folder : {"C:\\Windows\\System32", "C:\\Windows\\SysWOW64", "C:\\Program Files",
                             "C:\\Program Files (x86)", "C:\\ProgramData", "C:\\Users\\Public"}) {
    EXPECT_TRUE(machine::isDirectory(folder)) << folder << ": " << machine::lastError();
  }
  EXPECT_EQ(machine::machineConfig().os, "windows");
  EXPECT_EQ(machine::machineConfig().osVersion, "10.0.19045");
}

TEST(ImageBuilder, UsersAndConsoleUserReachTheConfiguration) {
  ImageBuilder image;
  image.addUser("alice", 501, 20).addUser("bob", 502, 20).setConsoleUser("alice");
  const machine::MachineConfig& config = machine::machineConfig();
  EXPECT_EQ(config.consoleUser.value_or(""), "alice");
  ASSERT_NE(config.userByName("bob"), nullptr);
  EXPECT_EQ(config.userByName("bob")->uid, 502u);
  EXPECT_EQ(config.userByName("bob")->home.value_or(""), "/Users/bob");
  EXPECT_TRUE(machine::isDirectory("/Users/alice/Library/Application Support"));
  // Owners are checked only when running as root, since only root can give files to another uid.
  if (::geteuid() == 0) {
    struct stat info;
    ASSERT_EQ(machine::stat("/Users/alice/Library/Preferences", &info), 0);
    EXPECT_EQ(info.st_uid, 501u);
    EXPECT_EQ(info.st_gid, 20u);
  }
  // nullopt removes the console user from the configuration altogether.
  image.setConsoleUser(std::nullopt);
  EXPECT_FALSE(machine::machineConfig().consoleUser);
}

TEST(ImageBuilder, WindowsUsersGetTheirProfileFolders) {
  ImageBuilder image(ImageBuilder::Os::Windows);
  image.addUser("alice", 1001, 1001);
  EXPECT_TRUE(machine::isDirectory("C:\\Users\\alice\\AppData\\Roaming"));
  EXPECT_EQ(machine::machineConfig().userByName("alice")->home.value_or(""), "C:\\Users\\alice");
}

TEST(ImageBuilder, ConfigValuesAreSetOrAdded) {
  ImageBuilder image;
  // setConfig replaces an existing key, so os_version appears once as 11.0, while addConfig
  // appends a repeated key; a new section follows a blank line.
  image.setConfig("machine", "os_version", "10.14.6").setConfig("machine", "os_version", "11.0");
  image.addConfig("locked_files", "path", "/a").addConfig("locked_files", "path", "/b");
  EXPECT_EQ(image.read("/.machine/machine.conf").value_or(""),
            "[machine]\nos = macos\nos_version = 11.0\n\n[locked_files]\npath = /a\npath = /b\n");
  EXPECT_EQ(machine::machineConfig().osVersion, "11.0");
  EXPECT_EQ(machine::machineConfig().lockedFiles, (std::vector<std::string>{"/a", "/b"}));
  // A value holding a newline is refused with invalid_argument, because each key sits on its own
  // line of the file.
  EXPECT_THROW(image.setConfig("machine", "console_user", "a\nb"), std::invalid_argument);
}

TEST(ImageBuilder, FilesFoldersLinksAndOwners) {
  ImageBuilder image;
  // file creates the missing folder a on its way and applies the given mode.
  image.file("/Library/Preferences/a/b.plist", "plist", 0600).folder("/Users/Shared/Korvo", 0700);
  image.link("/Users/Shared/Korvo/prefs", "/Library/Preferences");
  EXPECT_EQ(machine::readFile("/Users/Shared/Korvo/prefs/a/b.plist").value_or(""), "plist");
  struct stat info;
  ASSERT_EQ(machine::stat("/Library/Preferences/a/b.plist", &info), 0);
  // Only the permission bits are compared; the mask 07777 drops the file-type bits.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(machine::stat("/Users/Shared/Korvo", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_TRUE(image.exists("/Users/Shared/Korvo/prefs"));
  EXPECT_FALSE(image.exists("/Users/Shared/none"));
  EXPECT_FALSE(image.read("/Users/Shared/none"));
  if (::geteuid() == 0) {
    // owner changes the link itself and not its target, so lstat sees uid 501 while stat of the
    // target still sees 0.
    image.owner("/Users/Shared/Korvo/prefs", 501, 20);
    ASSERT_EQ(machine::lstat("/Users/Shared/Korvo/prefs", &info), 0);
    EXPECT_EQ(info.st_uid, 501u);
    ASSERT_EQ(machine::stat("/Users/Shared/Korvo/prefs", &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "the link itself changes owner, not its target";
  }
  // A ".." that climbs above the image root is refused, and host() requires an absolute machine
  // path.
  EXPECT_THROW(image.file("/Library/../../escape", ""), std::invalid_argument);
  EXPECT_THROW(image.host("relative"), std::invalid_argument);
}

// Links leading out of the image, to the sentinel's host folder and file, make every builder
// operation that passes through them throw invalid_argument. intact() then shows that nothing on
// the host was written, re-owned or read.
TEST(ImageBuilder, SetUpNeverGoesThroughALinkOutOfTheImage) {
  HostSentinel sentinel;
  ImageBuilder image;
  image.link("/Library/host", sentinel.folder()).link("/Library/hostFile", sentinel.file());
  using Step = std::function<void()>;
  const std::pair<const char*, Step> steps[] = {
      {"file", [&] { image.file("/Library/host/new", "x"); }},
      {"folder below", [&] { image.folder("/Library/host/sub"); }},
      {"folder at the link", [&] { image.folder("/Library/host", 0777); }},
      {"link", [&] { image.link("/Library/host/l", "x"); }},
      {"owner", [&] { image.owner("/Library/host/secret", 4242, 4242); }},
      {"read", [&] { image.read("/Library/hostFile"); }},
      {"exists", [&] { image.exists("/Library/host/secret"); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    EXPECT_THROW(step(), std::invalid_argument);
  }
  EXPECT_TRUE(sentinel.intact());
  // Links that stay in the image are set-up paths like any other.
  image.file("/etc/hosts", "127.0.0.1 localhost\n");
  EXPECT_EQ(image.read("/private/etc/hosts").value_or(""), "127.0.0.1 localhost\n");
  // Asking about the outward link itself is allowed; only paths that pass through it are refused.
  EXPECT_TRUE(image.exists("/Library/host"));
}

// The destructor puts back the earlier MACHINE_IMAGE, unsets MACHINE_CLOCK since it was unset
// before, and deletes the root without descending into the linked host folders.
TEST(ImageBuilder, DestructorRestoresTheEnvironmentAndRemovesTheImageWithoutFollowingLinks) {
  HostSentinel sentinel;
  ::setenv("MACHINE_IMAGE", "/previous/image", 1);
  ::unsetenv("MACHINE_CLOCK");
  std::string root;
  {
    ImageBuilder image;
    root = image.root();
    image.setFixedClock("2026-12-14T10:00:00");
    image.link("/Library/host", sentinel.folder());
    image.link("/Library/hostFile", sentinel.file());
    EXPECT_EQ(environment("MACHINE_CLOCK").value_or(""), "2026-12-14T10:00:00");
    EXPECT_EQ(environment("MACHINE_IMAGE").value_or(""), root);
  }
  EXPECT_EQ(environment("MACHINE_IMAGE").value_or(""), "/previous/image");
  EXPECT_FALSE(environment("MACHINE_CLOCK"));
  EXPECT_FALSE(hostExists(root));
  EXPECT_TRUE(sentinel.intact());
  ::unsetenv("MACHINE_IMAGE");
}

TEST(ImageBuilder, KeptImageInAGivenFolder) {
  HostSentinel parent;
  const std::string folder = parent.folder() + "/demo-image";
  {
    ImageBuilder image(folder, ImageBuilder::Os::MacOS, true);
    EXPECT_EQ(image.root(), folder);
    image.file("/Users/Shared/kept.txt", "kept");
  }
  EXPECT_TRUE(hostExists(folder + "/Users/Shared/kept.txt"));
  // A folder that is not empty is refused with runtime_error, whatever the keep flag says.
  EXPECT_THROW(ImageBuilder(folder, ImageBuilder::Os::MacOS, false), std::runtime_error) << "not empty";
  {
    // With keep=false, an image in a given folder is still deleted when the builder goes.
    ImageBuilder cleanup(parent.folder() + "/other", ImageBuilder::Os::Windows, false);
  }
  EXPECT_FALSE(hostExists(parent.folder() + "/other"));
  // Leaves the sentinel folder as it found it.
  ::setenv("MACHINE_IMAGE", parent.folder().c_str(), 1);
  // Points MACHINE_IMAGE at the sentinel folder so that the kept image can be removed as the
  // machine path /demo-image, leaving the sentinel folder as it started.
  EXPECT_TRUE(machine::removeTree("/demo-image"));
  ::unsetenv("MACHINE_IMAGE");
  EXPECT_TRUE(parent.intact());
}

}  // namespace
