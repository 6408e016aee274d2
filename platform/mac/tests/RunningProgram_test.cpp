/*
 * Tests the mapping of host paths into machine paths of the image: only the image root's host path
 * and paths below it map, with the root itself mapping to "/". With MACHINE_IMAGE unset nothing
 * maps, and neither does the running executable's path.
 */
#include "platform/mac/RunningProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "testing/ImageBuilder.h"

namespace macplat {
namespace {

// realpath with a null buffer allocates its result with malloc, so it is freed with std::free; an
// empty string stands for a path that cannot be resolved.
std::string canonical(const std::string& hostPath) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(hostPath.c_str(), nullptr),
                                                        &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

TEST(RunningProgram, HostPathsMapIntoTheImageOnlyBelowItsRoot) {
  testing_support::ImageBuilder image;
  const std::string root = canonical(image.root());
  ASSERT_FALSE(root.empty());
  // root + "x" begins with the root's text but names a sibling folder, so the mapping must compare
  // whole path components.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {root + "/Applications/Tool", "/Applications/Tool"},
      {root + "/Applications/Korvo.app/Contents/MacOS/Korvo",
       "/Applications/Korvo.app/Contents/MacOS/Korvo"},
      {root, "/"},
      {root + "/", "/"},
      {root + "x/Applications/Tool", std::nullopt},
      {"/usr/bin/true", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [hostPath, machinePath] : cases) {
    SCOPED_TRACE(hostPath);
    EXPECT_EQ(machinePathOfHostPath(hostPath), machinePath);
  }
}

TEST(RunningProgram, AProgramOutsideTheImageHasNoMachinePath) {
  testing_support::ImageBuilder image;
  // This test runs from the build tree, which lies outside every image.
  EXPECT_EQ(runningExecutablePath(), std::nullopt);
}

TEST(RunningProgram, NothingMapsWithoutAnImage) {
  // Saves MACHINE_IMAGE and sets it back after the checks, overwriting, so later tests still see
  // the image.
  const char* previous = std::getenv("MACHINE_IMAGE");
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::unsetenv("MACHINE_IMAGE");
  EXPECT_EQ(machinePathOfHostPath("/tmp/x"), std::nullopt);
  EXPECT_EQ(runningExecutablePath(), std::nullopt);
  if (saved) ::setenv("MACHINE_IMAGE", saved->c_str(), 1);
}

}  // namespace
}  // namespace macplat
