#include "platform/win/FileLease.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "testing/ImageBuilder.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;

// The kernel grants the lease only while no other descriptor reads or writes the file; one
// that only names it (O_PATH) does not count.
TEST(FileLeaseTest, AFileIsOpenNowhereUnlessADescriptorReadsOrWritesIt) {
  ImageBuilder image{ImageBuilder::Os::Windows};
  image.file("C:\\Data\\a.txt", "a");
  const int folder = ::open(image.host("C:\\Data").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const std::optional<EntryFacts> facts = entryFacts(folder, "a.txt", false);
  ASSERT_TRUE(facts);
  struct Case {
    const char* held;
    int flags;  // of the other descriptor; -1 for none
    bool openNowhere;
  };
  for (const Case& c : {Case{"none", -1, true}, Case{"read-only", O_RDONLY, false}, Case{"write-only", O_WRONLY, false},
                        Case{"read-write", O_RDWR, false}, Case{"O_PATH", O_PATH, true}}) {
    SCOPED_TRACE(c.held);
    const int held = c.flags < 0 ? -1 : ::open(image.host("C:\\Data\\a.txt").c_str(), c.flags | O_CLOEXEC);
    ASSERT_EQ(held < 0, c.flags < 0);
    EXPECT_EQ(openNowhere(folder, "a.txt", facts->identity), c.openNowhere);
    if (held >= 0) ::close(held);
  }
  // Another file at the name by now, or none, cannot tell.
  FileIdentity other = facts->identity;
  ++other.inode;
  EXPECT_FALSE(openNowhere(folder, "a.txt", other));
  EXPECT_FALSE(openNowhere(folder, "missing.txt", facts->identity));
  ::close(folder);
}

}  // namespace
}  // namespace winplat
