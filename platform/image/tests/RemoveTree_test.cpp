#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/image/Faults.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/image/UniqueFd.h"
#include "testing/ChildProcess.h"
#include "testing/FolderChain.h"
#include "testing/ImageBuilder.h"
#include "testing/PeakMemory.h"

namespace {

using testing_support::ImageBuilder;
using testing_support::makeChain;

TEST(DeepTrees, AChainDeeperThanTheStackAllowsIsRemoved) {
  ImageBuilder image;
  ASSERT_TRUE(makeChain(image, "/Users/Shared/deep", 4000, "d")) << std::strerror(errno);
  const int status = inChild([] {
    return onSmallStack([] { return machine::removeTree("/Users/Shared/deep", machine::noFollow()) ? 0 : 1; });
  });
  EXPECT_EQ(status, 0) << "128 + a signal: the walk overflowed a small stack";
  EXPECT_FALSE(image.exists("/Users/Shared/deep"));
  EXPECT_TRUE(image.exists("/Users/Shared"));
}

// A chain deeper than the process may hold folders open: the walk lets go of the folders
// above and reopens them on the way back up.
TEST(DeepTrees, AChainDeeperThanTheOpenFileLimitIsRemoved) {
  ImageBuilder image;
  ASSERT_TRUE(makeChain(image, "/Users/Shared/deep", 400, "folder")) << std::strerror(errno);
  const int status = inChild([] {
    const rlimit low{48, 48};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 2;
    // Whatever this process has open beyond the limit stays open; what is free is what counts.
    return machine::removeTree("/Users/Shared/deep", machine::noFollow()) ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(image.exists("/Users/Shared/deep"));
}

// A whole path kept per level would make memory grow with the square of the depth.
TEST(DeepTrees, MemoryGrowsWithTheDepthNotItsSquare) {
  ImageBuilder image;
  ASSERT_TRUE(makeChain(image, "/Users/Shared/deep", 1200, std::string(250, 'n'))) << std::strerror(errno);
  const int status = inChild([] {
    bool removed = false;
    const long growth = testing_support::peakGrowthKilobytes(
        [&] { removed = machine::removeTree("/Users/Shared/deep", machine::noFollow()); });
    // The names alone are 300 KB; a whole path per level would be 180 MB.
    std::fprintf(stderr, "peak growth %ld KB\n", growth);
    if (!removed) return 3;
    return growth >= 0 && growth < 48 * 1024 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(image.exists("/Users/Shared/deep"));
}

TEST(DeepTrees, FailuresDeepDownNameTheMachinePathAndTheRestGoes) {
  ImageBuilder image;
  ASSERT_TRUE(makeChain(image, "/Users/Shared/deep", 300, "d")) << std::strerror(errno);
  image.file("/Users/Shared/deep/d/d/keep.txt", "keep");
  image.file("/Users/Shared/deep/d/other/gone.txt", "gone");
  machine::failRemovalUnder("/Users/Shared/deep/d/d/keep.txt");
  EXPECT_FALSE(machine::removeTree("/Users/Shared/deep", machine::noFollow()));
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(machine::lastError(), "remove /Users/Shared/deep/d/d/keep.txt: " + machine::describeError(EBUSY));
  machine::clearFaults();
  EXPECT_TRUE(image.exists("/Users/Shared/deep/d/d/keep.txt"));
  EXPECT_FALSE(image.exists("/Users/Shared/deep/d/d/d"));
  EXPECT_FALSE(image.exists("/Users/Shared/deep/d/other"));
}

}  // namespace
