// The exported C functions as the application calls them: loaded from the bundle, looked up
// by name. Behaviour of the hosts-file processing itself is in hostFileCleanup_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/image/MachineConfig.h"

#include "Tarnwick/Source/tests/TarnwickLibrary.h"

namespace tarnwick_testing {
namespace {

// No pattern used below removes anything from these entries, so a clean-up leaves the file byte
// for byte.
constexpr const char* kPlainHosts = "127.0.0.1 localhost\n255.255.255.255 broadcasthost\n";
constexpr const char* kBlockedPattern = "[^,\\s]*blocked\\.test[^,\\s]*";

TEST(ExportedFunctions, CleanHostFileWithoutCountCleansAndBacksUp) {
  HostsImage image(kPlainHosts);
  TarnwickLibrary library;

  // cleanHostFile accepts a null count and still writes the backup, which equals the unchanged
  // hosts file.
  EXPECT_EQ(library.cleanHostFile(nullptr), 0);
  EXPECT_EQ(image.hosts(), kPlainHosts);
  EXPECT_EQ(image.backup(), kPlainHosts);
}

TEST(ExportedFunctions, CleanUpRequiredCountsWithoutWriting) {
  HostsImage image(kPlainHosts);
  TarnwickLibrary library;

  // The count starts at -1 so the test can see that the call wrote 0.
  int count = -1;
  EXPECT_EQ(library.cleanUpRequired(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(library.cleanUpRequired(nullptr), 0);
  // cleanUpRequired only counts: it leaves the hosts file as it was and creates no backup.
  EXPECT_EQ(image.hosts(), kPlainHosts);
  EXPECT_FALSE(image.exists(kBackupPath));
}

TEST(ExportedFunctions, MissingArgumentsOfCleanHostFileForDomainsTouchNothing) {
  // Pattern lists end with a null entry; emptyList holds only that terminator.
  const char* const patterns[] = {kBlockedPattern, nullptr};
  const char* const emptyList[] = {nullptr};
  struct Case {
    const char* name;
    const char* const* domains;
    bool withCount;
  };
  const Case cases[] = {
      {"no list", nullptr, true},
      {"no first entry", emptyList, true},
      {"no count", patterns, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostsImage image("127.0.0.1 blocked.test\n");
    TarnwickLibrary library;
    // The value -7 shows that the count was left untouched.
    int count = -7;
    // Each of the three cases returns 22 before any step: the hosts file is unchanged, there is no
    // backup, and no log is created.
    EXPECT_EQ(library.cleanHostFileForDomains(c.domains, c.withCount ? &count : nullptr), 22);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(image.hosts(), "127.0.0.1 blocked.test\n");
    EXPECT_FALSE(image.exists(kBackupPath));
    // Nothing was created, not even the log.
    EXPECT_FALSE(image.exists(kLogPath));
  }
}

TEST(ExportedFunctions, PatternThatDoesNotCompileReturnsTheExceptionStatus) {
  HostsImage image("127.0.0.1 blocked.test\n");
  TarnwickLibrary library;
  const char* const patterns[] = {kBlockedPattern, "(unclosed", nullptr};

  int count = -7;
  // The second pattern has an unclosed group. The call returns 99, leaves the count at -7 and does
  // not rewrite the hosts file.
  EXPECT_EQ(library.cleanHostFileForDomains(patterns, &count), 99);
  EXPECT_EQ(count, -7);
  EXPECT_EQ(image.hosts(), "127.0.0.1 blocked.test\n");
}

TEST(ExportedFunctions, ResultCodesWhenTheHostsFileIsMissing) {
  // nullopt builds the image with no hosts file at all.
  HostsImage image(std::nullopt);
  TarnwickLibrary library;

  int count = -1;
  // cleanUpRequired sets the count to 0 yet returns 2. The clean-up and the revert also return 2,
  // and neither creates a hosts file or a backup.
  EXPECT_EQ(library.cleanUpRequired(&count), 2);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(library.cleanHostFile(&count), 2);
  EXPECT_EQ(library.revertHostFile(), 2);
  EXPECT_FALSE(image.exists(kHostsPath));
  EXPECT_FALSE(image.exists(kBackupPath));
}

// Without an image the library has no machine to act on, and an image of a Windows machine is
// not one the macOS library may change: every function refuses with one line saying why.
TEST(ExportedFunctions, WithoutAUsableMachineImageEveryFunctionRefusesAndTouchesNothing) {
  struct Case {
    const char* name;
    // spoil breaks the image's setup, and reason builds the expected text from the image root,
    // because some messages name it.
    std::function<void(testing_support::ImageBuilder&)> spoil;
    std::function<std::string(const std::string& root)> reason;
  };
  const Case cases[] = {
      {"unset", [](testing_support::ImageBuilder&) { ::unsetenv("MACHINE_IMAGE"); },
       [](const std::string&) { return std::string("MACHINE_IMAGE is not set to a machine image folder"); }},
      {"relative", [](testing_support::ImageBuilder&) { ::setenv("MACHINE_IMAGE", "image", 1); },
       [](const std::string&) { return std::string("MACHINE_IMAGE image: a relative path; it must be absolute"); }},
      {"without machine.conf",
       [](testing_support::ImageBuilder& image) { std::filesystem::remove(image.root() + "/.machine/machine.conf"); },
       [](const std::string& root) {
         return "MACHINE_IMAGE " + root + ": it has no .machine/machine.conf, so it is no machine image";
       }},
      {"of a Windows machine", [](testing_support::ImageBuilder& image) { image.setConfig("machine", "os", "windows"); },
       [](const std::string& root) {
         return "MACHINE_IMAGE " + root +
                ": an image of a Windows machine (the os of its .machine/machine.conf), and this program works on "
                "macOS machines";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostsImage image("127.0.0.1 blocked.test\n");
    // A planted backup lets the test show that the revert also leaves it alone.
    image.builder().file(kBackupPath, "127.0.0.1 original\n");
    // The root is saved before spoiling, because two cases change or unset MACHINE_IMAGE and the
    // variable must be set back after the calls.
    const std::string root = image.builder().root();
    TarnwickLibrary library;
    const char* const patterns[] = {kBlockedPattern, nullptr};

    c.spoil(image.builder());
    // Re-reads the machine configuration so that the four calls see the spoiled setting.
    machine::reloadMachineConfig();
    ::testing::internal::CaptureStderr();
    int count = -7;
    // All four calls run between the start and the end of the stderr capture, so the captured text
    // holds exactly their lines, in call order.
    const int results[] = {library.cleanHostFile(&count),
                           library.cleanHostFileForDomains(patterns, &count),
                           library.cleanUpRequired(&count), library.revertHostFile()};
    const std::string said = ::testing::internal::GetCapturedStderr();
    ::setenv("MACHINE_IMAGE", root.c_str(), 1);

    for (const int result : results) EXPECT_EQ(result, 16);
    EXPECT_EQ(count, -7);
    const std::string line = "Tarnwick: " + c.reason(root) + "; refusing to touch this machine\n";
    // Each call writes its own refusal line, which gives the same line four times; every result is
    // 16, the count stays -7, and nothing on disk changes.
    EXPECT_EQ(said, line + line + line + line);
    EXPECT_EQ(image.hosts(), "127.0.0.1 blocked.test\n");
    EXPECT_EQ(image.backup(), "127.0.0.1 original\n");
    EXPECT_FALSE(image.exists(kLogPath));
  }
}

}  // namespace
}  // namespace tarnwick_testing
