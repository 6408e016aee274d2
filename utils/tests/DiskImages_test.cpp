/*
 * Checks mountDiskImage and unmountDiskImage by handing them a ScriptedTool runner that answers
 * each utility command with a preset result and records the argument lists it was given. A mount
 * first tries attach. When that fails it logs a note, asks for the info -plist report and reads
 * the image's existing mount point from it. Paths that begin with a dash, and a relative image
 * path, are refused before any command runs. The last test drives the FileUtils wrappers through
 * the machine's own process runner and reads the commands back from the journal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/image/Journal.h"
#include "platform/mac/Processes.h"
#include "utils/DiskImageTool.h"
#include "utils/FileUtils.h"
#include "utils/tests/FolderFixture.h"
#include "utils/tests/RecordingLogger.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderFixture;
using utils_testing::RecordingLogger;

constexpr const char* kImage = "/Users/alice/Downloads/Korvo Skyvault.dmg";
constexpr const char* kMountPoint = "/Volumes/Korvo Skyvault";
constexpr const char* kMountFailed = "NOTE Failed to mount the package dmg. checking if already mounted...";

// Wraps image entries in the property list that the info report gives: a top-level dict whose
// images key holds an array, with a framework key beside it that the reader has to skip.
std::string report(const std::string& images) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>framework</key><string>1</string><key>images</key><array>" + images +
         "</array></dict></plist>\n";
}

// One element of the images array. The system-entities value is passed raw, so a test can give
// something other than an array.
std::string imageEntry(const std::string& path, const std::string& entities) {
  return "<dict><key>image-path</key><string>" + path + "</string><key>system-entities</key>" +
         entities + "</dict>";
}

// Answers the utility's commands as a test tells it, and keeps what it was asked.
struct ScriptedTool {
  // The default attach answer has status 1, so a mount falls back to the info lookup unless a test
  // sets a zero status.
  macplat::ProcessResult attach{true, 1, ""};
  macplat::ProcessResult info{true, 0, ""};
  macplat::ProcessResult detach{true, 0, ""};
  // The full argument list of each command, in call order.
  std::vector<std::vector<std::string>> calls;

  ProcessRunner runner() {
    // The lambda holds this, so the ScriptedTool must outlive every call through the runner it
    // returned. Any command other than attach and info gets the detach answer.
    return [this](std::string_view executable, const std::vector<std::string>& arguments) {
      EXPECT_EQ(executable, kDiskImageTool);
      calls.push_back(arguments);
      if (arguments.at(0) == "attach") return attach;
      if (arguments.at(0) == "info") return info;
      return detach;
    };
  }
};

TEST(DiskImages, AttachedHere) {
  ScriptedTool tool;
  tool.attach = {true, 0, ""};
  std::string mountedAt;
  bool mountedHere = false;
  RecordingLogger logger;
  EXPECT_TRUE(mountDiskImage(tool.runner(), kImage, kMountPoint, mountedAt, mountedHere, &logger));
  EXPECT_EQ(mountedAt, kMountPoint);
  EXPECT_TRUE(mountedHere);
  EXPECT_TRUE(logger.records.empty());
  // The exact attach arguments: read-only, quiet, no browsing, auto-open or auto-fsck, mounted at
  // the requested point.
  const std::vector<std::vector<std::string>> calls{
      {"attach", kImage, "-noverify", "-noautoopen", "-nobrowse", "-noautofsck", "-readonly", "-quiet",
       "-mountpoint", kMountPoint}};
  EXPECT_EQ(tool.calls, calls);
}

TEST(DiskImages, AlreadyMountedElsewhere) {
  const struct {
    std::string report;
    std::string mountedAt;
  } cases[] = {
      {report(imageEntry("/Users/alice/Downloads//Korvo Skyvault.dmg",
                         "<array><dict><key>content-hint</key><string>GUID_partition_scheme</string></dict>"
                         "<dict><key>mount-point</key><string>/Volumes/Korvo Skyvault 1</string></dict></array>")),
       "/Volumes/Korvo Skyvault 1"},
      {report(imageEntry("/Users/bob/Other.dmg",
                         "<array><dict><key>mount-point</key><string>/Volumes/Other</string></dict></array>")),
       ""},
      {report(imageEntry(kImage, "<string>not a list</string>")), ""},
      {report(imageEntry(kImage, "<array><dict><key>content-hint</key><string>x</string></dict></array>")), ""},
      {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>images</key><dict/></dict></plist>", ""},
      {"<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", ""},
      {"not a property list", ""},
  };
  // Attach fails by default here, so each case runs the fallback. The doubled slash in the first
  // image path still matches kImage, and its mount point comes from the second entity, because the
  // first has only a content hint. Every other case has no matching image or lacks the expected
  // shape, and yields an empty mount point and false.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    ScriptedTool tool;
    tool.info = {true, 0, c.report};
    // The preset values show that both outputs are overwritten: the mount point even with an empty
    // string, and mountedHere with false.
    std::string mountedAt = "stale";
    bool mountedHere = true;
    RecordingLogger logger;
    EXPECT_EQ(mountDiskImage(tool.runner(), kImage, kMountPoint, mountedAt, mountedHere, &logger),
              !c.mountedAt.empty());
    EXPECT_EQ(mountedAt, c.mountedAt);
    EXPECT_FALSE(mountedHere);
    // The note is logged whether or not the report then yields a mount point. An unmatched image
    // adds no second message.
    EXPECT_EQ(logger.messages(), std::vector<std::string>{kMountFailed});
    ASSERT_EQ(tool.calls.size(), 2u);
    EXPECT_EQ(tool.calls[1], (std::vector<std::string>{"info", "-plist"}));
  }
}

TEST(DiskImages, TheReportCannotBeHad) {
  // A nonzero status and a default-constructed result both mean there is no report, and each adds
  // an error after the note.
  for (const macplat::ProcessResult& info : {macplat::ProcessResult{true, 1, ""}, macplat::ProcessResult{}}) {
    ScriptedTool tool;
    tool.info = info;
    std::string mountedAt;
    bool mountedHere = true;
    RecordingLogger logger;
    EXPECT_FALSE(mountDiskImage(tool.runner(), kImage, kMountPoint, mountedAt, mountedHere, &logger));
    EXPECT_EQ(logger.messages(), (std::vector<std::string>{
                                     kMountFailed, "Error Failed to find the already mounted location ...."}));
  }
}

TEST(DiskImages, PathsThatCouldReadAsOptionsAreRefused) {
  // An image or mount point that starts with a dash could be read as an option, and a relative
  // image path is refused too. Each is rejected before any command runs, with one log record.
  for (const auto& [image, mountPoint] : {std::pair<std::string, std::string>{"-plist", kMountPoint},
                                          {kImage, "-quiet"}, {"relative.dmg", kMountPoint}}) {
    ScriptedTool tool;
    std::string mountedAt;
    bool mountedHere = false;
    RecordingLogger logger;
    EXPECT_FALSE(mountDiskImage(tool.runner(), image, mountPoint, mountedAt, mountedHere, &logger));
    EXPECT_TRUE(tool.calls.empty());
    EXPECT_EQ(logger.records.size(), 1u);
  }
  ScriptedTool tool;
  RecordingLogger logger;
  // Unmount applies the same dash check to its mount point.
  EXPECT_FALSE(unmountDiskImage(tool.runner(), "-force", &logger));
  EXPECT_TRUE(tool.calls.empty());
  EXPECT_EQ(logger.messages(), std::vector<std::string>{"Error Failed to unmount"});
}

TEST(DiskImages, Detach) {
  ScriptedTool tool;
  // A null logger is accepted.
  EXPECT_TRUE(unmountDiskImage(tool.runner(), kMountPoint, nullptr));
  EXPECT_EQ(tool.calls, (std::vector<std::vector<std::string>>{{"detach", kMountPoint, "-quiet"}}));
  // A nonzero detach status makes the unmount fail and log.
  tool.detach = {true, 16, ""};
  RecordingLogger logger;
  EXPECT_FALSE(unmountDiskImage(tool.runner(), kMountPoint, &logger));
  EXPECT_EQ(logger.messages(), std::vector<std::string>{"Error Failed to unmount"});
}

class DiskImagesOnTheMachineTest : public FolderFixture {};

// The wrappers run the utility through the machine's process runner, which records each run in the
// journal as a process entry holding its command line.
TEST_F(DiskImagesOnTheMachineTest, TheUtilityRunsThroughTheProcessRunner) {
  std::string mountedAt;
  bool mountedHere = false;
  EXPECT_TRUE(FileUtils::MountDmgAtPath(kImage, kMountPoint, mountedAt, false, mountedHere));
  EXPECT_EQ(mountedAt, kMountPoint);
  EXPECT_TRUE(mountedHere);
  EXPECT_TRUE(FileUtils::UnmountDmgAtPath(kMountPoint));
  std::vector<std::string> processes;
  for (const machine::JournalEntry& entry : machine::readJournal()) {
    if (entry.kind == "process") processes.push_back(entry.detail);
  }
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_EQ(processes[0].rfind("/usr/bin/hdiutil attach ", 0), 0u);
  EXPECT_EQ(processes[1], std::string("/usr/bin/hdiutil detach ") + kMountPoint + " -quiet");

  // With status 1 scripted for the utility, both the mount and the unmount report failure.
  macplat::setProcessResult(kDiskImageTool, 1, "");
  EXPECT_FALSE(FileUtils::MountDmgAtPath(kImage, kMountPoint, mountedAt, false, mountedHere));
  EXPECT_FALSE(FileUtils::UnmountDmgAtPath(kMountPoint));
}

}  // namespace
}  // namespace VESKUtils
