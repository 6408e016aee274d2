// The built application, installed into an image as the machine sees it (its bundle in the
// utilities folder, the console user alice with a credential store), and run as an
// administrator's script runs it. One per test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"

namespace app_testing {

inline constexpr const char* kBundle = "/Applications/Utilities/Korvo Skyvault Cleaner Tool.app";
inline constexpr const char* kLog = "/Users/alice/Library/Logs/Korvo Skyvault Cleaner Tool.log";
inline constexpr const char* kCredentials = "/Users/alice/Library/Application Support/Korvo/VESK/ruz.db";

struct InstalledApplication {
  testing_support::ImageBuilder image;

  // `euid`: the user the script starts the application as; `authorization`: what the
  // administrator answers when asked ("allow", "cancel").
  explicit InstalledApplication(uid_t euid = 0, const char* authorization = "allow") {
    image.addUser("alice", 501, 20).setConsoleUser("alice");
    image.setConfig("machine", "euid", std::to_string(euid));
    image.folder("/Applications/Utilities").folder("/Library/Application Support/Korvo");
    image.file("/.machine/authorization", authorization);
    image.file(kCredentials, "credentials");
    image.owner(kCredentials, 501, 20);
    std::filesystem::copy(testing_support::buildPath("Korvo Skyvault Cleaner Tool.app"), image.host(kBundle),
                          std::filesystem::copy_options::recursive);
  }

  testing_support::ProgramRun run(const std::vector<std::string>& arguments, std::string input = {}) {
    testing_support::ProgramOptions options;
    options.imageRoot = image.root();
    options.standardInput = std::move(input);
    options.timeout = timeout;
    return testing_support::runProgram(
        image.host(std::string(kBundle) + "/Contents/MacOS/Korvo Skyvault Cleaner Tool"), arguments, options);
  }

  std::string log() { return image.read(kLog).value_or(""); }

  // How long a run may take before it counts as hung and is killed.
  std::chrono::milliseconds timeout{120000};
};

}  // namespace app_testing
