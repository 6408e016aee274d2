// Every program of both editions, as built, started with MACHINE_IMAGE naming no machine it may
// act on: each refuses at once with one line on standard error that says what is wrong with
// the value, and what the value names stays as it was, byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/image/tests/HostSentinel.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"

namespace {

using testing_support::ImageBuilder;

constexpr const char* kProductCode = "{11111111-2222-3333-4444-555555555555}";

struct Program {
  const char* name;        // as its line names it
  const char* executable;  // below the build folder
  std::vector<std::string> arguments;
  int refusedExitCode;  // as a Linux parent reads it
  ImageBuilder::Os os;
};

// Started from the build folder: a refusal for the image comes before anything else is looked at.
const Program kPrograms[] = {
    {"Korvo Skyvault Cleaner Tool", "Korvo Skyvault Cleaner Tool.app/Contents/MacOS/Korvo Skyvault Cleaner Tool",
     {"--removeAll=All"}, 1, ImageBuilder::Os::MacOS},
    {"Pellow", "windows/Pellow.exe", {"--removeAll=ALL"}, 255, ImageBuilder::Os::Windows},
    {"Quenford", "windows/Quenford.exe", {"--removeAll=ALL"}, 3, ImageBuilder::Os::Windows},
    {"Kestle", "windows/Kestle.exe", {"C:\\Tools\\Old"}, 0, ImageBuilder::Os::Windows},
    {"Brackle", "windows/Brackle.exe", {kProductCode}, 9, ImageBuilder::Os::Windows},
    {"Morrel", "windows/Morrel.exe", {"/z", kProductCode}, 255, ImageBuilder::Os::Windows},
    {"Wendle", "windows/Wendle.exe", {"C:\\Tools\\Old", "fol"}, 3, ImageBuilder::Os::Windows},
};

// Everything below a host path (the path itself when it is a file), links not followed: kind,
// mode, and the bytes of a file or the target of a link.
std::map<std::string, std::string> contentsOf(const std::string& hostPath) {
  std::map<std::string, std::string> contents;
  const auto describe = [](const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::string("missing");
    std::string text = std::to_string(info.st_mode) + " ";
    if (S_ISLNK(info.st_mode)) return text + std::filesystem::read_symlink(path).string();
    if (S_ISREG(info.st_mode)) return text + testing_support::hostFileBytes(path);
    return text;
  };
  contents[""] = describe(hostPath);
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(hostPath))) return contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(hostPath)) {
    contents[std::filesystem::relative(entry.path(), hostPath).string()] = describe(entry.path());
  }
  return contents;
}

// What MACHINE_IMAGE is set to for one run, the host path whose contents must stay, and the
// reason the refusal gives.
struct Scene {
  std::optional<std::string> value;  // nullopt: unset
  std::string watched;               // empty: nothing on the host is named
  std::string reason;
  std::unique_ptr<HostSentinel> sentinel;
  std::unique_ptr<ImageBuilder> image;
};

// An image of `os` holding a file of a product in the places the programs clean.
std::unique_ptr<ImageBuilder> imageWithFiles(ImageBuilder::Os os) {
  auto image = std::make_unique<ImageBuilder>(os);
  if (os == ImageBuilder::Os::Windows) {
    image->file("C:\\Tools\\Old\\keep.txt", "kept").file("C:\\Windows\\System32\\drivers\\etc\\hosts", "127.0.0.1 a\n");
  } else {
    image->file("/Library/Application Support/Korvo/vorn/keep.txt", "kept").file("/private/etc/hosts", "127.0.0.1 a\n");
  }
  return image;
}

ImageBuilder::Os otherOs(ImageBuilder::Os os) {
  return os == ImageBuilder::Os::Windows ? ImageBuilder::Os::MacOS : ImageBuilder::Os::Windows;
}

const char* osName(ImageBuilder::Os os) { return os == ImageBuilder::Os::Windows ? "Windows" : "macOS"; }

struct ImageCase {
  const char* name;
  std::function<Scene(const Program&)> make;
};

void PrintTo(const ImageCase& imageCase, std::ostream* out) { *out << imageCase.name; }

const ImageCase kImageCases[] = {
    {"Unset",
     [](const Program&) { return Scene{std::nullopt, "", "MACHINE_IMAGE is not set to a machine image folder", nullptr, nullptr}; }},
    {"Empty", [](const Program&) { return Scene{"", "", "MACHINE_IMAGE is not set to a machine image folder", nullptr, nullptr}; }},
    {"Relative",
     [](const Program&) {
       return Scene{"demo-image", "", "MACHINE_IMAGE demo-image: a relative path; it must be absolute", nullptr,
                    nullptr};
     }},
    {"Missing",
     [](const Program&) {
       Scene scene;
       scene.sentinel = std::make_unique<HostSentinel>();
       const std::string gone = scene.sentinel->folder() + "/gone";
       scene.value = gone + "/image";
       scene.watched = scene.sentinel->folder();
       scene.reason = "MACHINE_IMAGE " + gone + "/image: " + gone + " does not exist";
       return scene;
     }},
    {"AFile",
     [](const Program&) {
       Scene scene;
       scene.sentinel = std::make_unique<HostSentinel>();
       scene.value = scene.watched = scene.sentinel->file();
       scene.reason = "MACHINE_IMAGE " + *scene.value + ": " + *scene.value + " is not a folder";
       return scene;
     }},
    {"AFolderWithoutStateFolder",
     [](const Program&) {
       Scene scene;
       scene.sentinel = std::make_unique<HostSentinel>();
       scene.value = scene.watched = scene.sentinel->folder();
       scene.reason = "MACHINE_IMAGE " + *scene.value + ": it has no .machine/machine.conf, so it is no machine image";
       return scene;
     }},
    {"AnImageWithoutMachineConf",
     [](const Program& program) {
       Scene scene;
       scene.image = imageWithFiles(program.os);
       std::filesystem::remove(scene.image->root() + "/.machine/machine.conf");
       scene.value = scene.watched = scene.image->root();
       scene.reason = "MACHINE_IMAGE " + *scene.value + ": it has no .machine/machine.conf, so it is no machine image";
       return scene;
     }},
    {"AnImageOfTheOtherKind",
     [](const Program& program) {
       Scene scene;
       scene.image = imageWithFiles(otherOs(program.os));
       scene.value = scene.watched = scene.image->root();
       scene.reason = "MACHINE_IMAGE " + *scene.value + ": an image of a " + osName(otherOs(program.os)) +
                      " machine (the os of its .machine/machine.conf), and this program works on " +
                      osName(program.os) + " machines";
       return scene;
     }},
};

class UnusableImageRun : public ::testing::TestWithParam<ImageCase> {};

TEST_P(UnusableImageRun, EveryProgramRefusesInOneLineThatSaysWhyAndTouchesNothing) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const Scene scene = GetParam().make(program);
    const std::map<std::string, std::string> before =
        scene.watched.empty() ? std::map<std::string, std::string>() : contentsOf(scene.watched);
    testing_support::ProgramOptions options;
    if (scene.value) options.environment["MACHINE_IMAGE"] = *scene.value;
    if (program.os == ImageBuilder::Os::Windows) {
      options.environment["MACHINE_EXE"] = std::string("C:\\Tools\\") + program.name + ".exe";
    }
    options.timeout = std::chrono::milliseconds(60000);
    const testing_support::ProgramRun run =
        testing_support::runProgram(testing_support::buildPath(program.executable), program.arguments, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, program.refusedExitCode);
    EXPECT_EQ(run.standardError,
              std::string(program.name) + ": " + scene.reason + "; refusing to touch this machine\n");
    EXPECT_EQ(run.standardOutput, "");
    if (!scene.watched.empty()) {
      EXPECT_EQ(contentsOf(scene.watched), before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfValue, UnusableImageRun, ::testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
