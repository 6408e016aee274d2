// How the image folder itself is found: once, without links, and not below a folder that
// others may write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/image/HostTree.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/image/UniqueFd.h"
#include "testing/ImageBuilder.h"

namespace {

using testing_support::ImageBuilder;

// A host folder of the test's own below the temporary folder, removed with all it holds.
class HostFolder {
 public:
  HostFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    path_ = std::string(tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp") + "/image-root.XXXXXX";
    if (::mkdtemp(path_.data()) == nullptr) throw std::runtime_error("mkdtemp " + path_);
  }
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;
  ~HostFolder() {
    const size_t slash = path_.rfind('/');
    machine::UniqueFd parent(::open(path_.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(parent.valid() && machine::removeHostTree(parent.get(), path_.substr(slash + 1))) << path_;
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The image as a test sees it through the layer: named, usable, with the reason when refused.
std::string verdict() {
  if (machine::imageRoot()) return machine::exists("/Users/Shared") ? "usable" : "named but unusable";
  if (machine::exists("/Users/Shared") || errno != machine::kNoImage) return "refused but usable";
  ::testing::internal::CaptureStderr();
  const bool required = machine::requireImage("Pellow", machine::Os::Windows);
  const std::string refusal = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(required) << refusal;
  return refusal;
}

TEST(ImageRoot, AnImageReachedThroughALinkIsRefused) {
  HostFolder host;
  ImageBuilder image(host / "real", ImageBuilder::Os::MacOS, false);
  ASSERT_EQ(::symlink((host / "real").c_str(), (host / "link").c_str()), 0);
  ::setenv("MACHINE_IMAGE", (host / "link").c_str(), 1);
  EXPECT_EQ(verdict(), "Pellow: MACHINE_IMAGE " + (host / "link") + ": " + (host / "link") +
                           " is a symbolic link; refusing to touch this machine\n");
  ASSERT_EQ(::mkdir((host / "holder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("../real", (host / "holder/up").c_str()), 0);
  ::setenv("MACHINE_IMAGE", (host / "holder/up/").c_str(), 1);
  EXPECT_NE(verdict().find("holder/up is a symbolic link"), std::string::npos);
  ::setenv("MACHINE_IMAGE", (host / "real").c_str(), 1);
  EXPECT_EQ(verdict(), "usable");
}

TEST(ImageRoot, AnImageBelowAFolderOthersMayWriteIsRefused) {
  HostFolder host;
  ASSERT_EQ(::mkdir((host / "above").c_str(), 0755), 0);
  ImageBuilder image(host / "above/image", ImageBuilder::Os::MacOS, false);
  struct Case {
    const char* folder;
    mode_t mode;
    bool refused;
  };
  for (const Case& c : {Case{"above", 0777, true}, Case{"above", 0775, true}, Case{"above", 01777, false},
                        Case{"above", 0755, false}, Case{"above/image", 0757, true}, Case{"above/image", 0755, false}}) {
    SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(c.mode));
    ASSERT_EQ(::chmod((host / c.folder).c_str(), c.mode), 0);
    // A new value of MACHINE_IMAGE is looked at afresh; the same value keeps its folder.
    ::setenv("MACHINE_IMAGE", (host / "above/./image").c_str(), 1);
    static_cast<void>(machine::imageRoot());
    ::setenv("MACHINE_IMAGE", (host / "above/image").c_str(), 1);
    if (c.refused) {
      EXPECT_EQ(verdict(), "Pellow: MACHINE_IMAGE " + (host / "above/image") + ": " + (host / c.folder) +
                               " may be written by others than its owner; refusing to touch this machine\n");
    } else {
      EXPECT_EQ(verdict(), "usable");
    }
    ::chmod((host / c.folder).c_str(), 0755);
  }
}

// Once in use, the image stays the folder that was opened, whatever is done to the path that
// named it: a cleaner running as root is never sent elsewhere half-way.
TEST(ImageRoot, FlippingAFolderOnTheWayAfterFirstUseMovesNothing) {
  HostFolder host;
  ASSERT_EQ(::mkdir((host / "way").c_str(), 0755), 0);
  ImageBuilder image(host / "way/image", ImageBuilder::Os::MacOS, false);
  image.file("/Users/Shared/notes.txt", "notes");
  ImageBuilder decoy(host / "decoy/image", ImageBuilder::Os::MacOS, false);
  decoy.file("/Users/Shared/notes.txt", "decoy");
  ::setenv("MACHINE_IMAGE", (host / "way/image").c_str(), 1);
  ASSERT_EQ(machine::readFile("/Users/Shared/notes.txt").value_or(""), "notes");

  ASSERT_EQ(::rename((host / "way").c_str(), (host / "moved").c_str()), 0);
  ASSERT_EQ(::symlink((host / "decoy").c_str(), (host / "way").c_str()), 0);
  EXPECT_EQ(machine::readFile("/Users/Shared/notes.txt").value_or(""), "notes");
  EXPECT_TRUE(machine::writeFileAtomic("/Users/Shared/notes.txt", "written")) << machine::lastError();
  EXPECT_TRUE(machine::removeTree("/Users/Shared/notes.txt")) << machine::lastError();
  EXPECT_FALSE(machine::lexists("/Users/Shared/notes.txt"));
  EXPECT_EQ(decoy.read("/Users/Shared/notes.txt").value_or(""), "decoy");
}

}  // namespace
