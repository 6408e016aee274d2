/*
 * Tests FileUtils::GetDynamicLibraryVersion, which reads CFBundleVersion from the property list
 * embedded in a library's __TEXT,__info_plist section. MachO builds a small 32-bit library file,
 * and a test can spoil its header fields one at a time. The fixture writes those bytes into the
 * machine image and reads them back. Each call must log exactly one record, and a failure must
 * leave the four version parts as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "testing/ChildProcess.h"
#include "utils/FileUtils.h"
#include "utils/tests/FolderFixture.h"
#include "utils/tests/RecordingLogger.h"

namespace VESKUtils {
namespace {

using utils_testing::FolderFixture;
using utils_testing::RecordingLogger;

constexpr const char* kPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>CFBundleVersion</key><string>1.2.3.4</string></dict></plist>\n";

// Writes in host byte order, the same order the magic then declares, so the reader sees a
// native-order file.
void put32(std::string& bytes, size_t offset, std::uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void putName(std::string& bytes, size_t offset, const char* name) {
  std::memcpy(bytes.data() + offset, name, std::strlen(name));
}

// A 32-bit Mach-O library: header, one "__TEXT" segment with a "__text" and an
// "__info_plist" section, then the property list (padded with NULs as a linker does).
struct MachO {
  std::uint32_t magic = 0xFEEDFACE;
  std::string plist = kPlist;
  const char* sectionName = "__info_plist";
  // Only goes into cmdsize. The layout itself always uses one 56-byte segment command and two
  // 68-byte sections.
  std::uint32_t commandSize = 56 + 2 * 68;
  std::uint32_t sectionCount = 2;
  // Moves the section's recorded file offset away from where the property list is actually
  // written.
  std::int64_t plistOffsetShift = 0;

  std::string bytes() const {
    const size_t commandsSize = 56 + 2 * 68;
    const size_t plistOffset = 28 + commandsSize;
    // Example: 56 + 2 * 68 = 192 bytes of commands after the 28-byte header put the property list
    // at 220, and 16 trailing NULs follow it.
    std::string file(plistOffset + plist.size() + 16, '\0');
    put32(file, 0, magic);
    put32(file, 4, 7);        // cpu type
    put32(file, 12, 6);       // a dynamic library
    put32(file, 16, 1);       // one load command
    put32(file, 20, static_cast<std::uint32_t>(commandsSize));
    put32(file, 28, 1);       // segment command
    put32(file, 32, commandSize);
    putName(file, 36, "__TEXT");
    // nsects, which sits 48 bytes into the segment command.
    put32(file, 28 + 48, sectionCount);
    const size_t first = 28 + 56;
    putName(file, first, "__text");
    putName(file, first + 16, "__TEXT");
    const size_t second = first + 68;
    putName(file, second, sectionName);
    putName(file, second + 16, "__TEXT");
    // The recorded size includes the 16 NULs, so the reader has to accept padding after the
    // property list.
    put32(file, second + 36, static_cast<std::uint32_t>(plist.size() + 16));
    put32(file, second + 40, static_cast<std::uint32_t>(plistOffset + plistOffsetShift));
    std::memcpy(file.data() + plistOffset, plist.data(), plist.size());
    return file;
  }
};

constexpr const char* kPath = "/Library/Frameworks/Korvo.dylib";

class DynamicLibraryVersionTest : public FolderFixture {
 protected:
  // The version read from `bytes`, or the failure message.
  std::string readVersion(const std::string& bytes) {
    image_.file(kPath, bytes);
    return read(kPath);
  }

  std::string read(const std::string& path) {
    RecordingLogger logger;
    StringUtils::PackageVersion version;
    // The preset parts show whether a failure leaves the output untouched.
    version.parts = {9, 9, 9, 9};
    const bool found = FileUtils::GetDynamicLibraryVersion(path, version, &logger);
    EXPECT_EQ(logger.records.size(), 1u);
    if (logger.records.empty()) return "no message";
    // Exactly one record is expected either way, at 30 on success and 50 on failure. A failure
    // returns its message for the caller to compare.
    EXPECT_EQ(logger.records[0].level, found ? 30 : 50);
    if (!found) {
      EXPECT_EQ(version.parts, (std::array<std::int64_t, 4>{9, 9, 9, 9}));
      return logger.records[0].message;
    }
    EXPECT_EQ(logger.records[0].message, "Version for the dylib " + path + " successfully obtained");
    return std::to_string(version.parts[0]) + "." + std::to_string(version.parts[1]) + "." +
           std::to_string(version.parts[2]) + "." + std::to_string(version.parts[3]);
  }
};

TEST_F(DynamicLibraryVersionTest, TheEmbeddedBundleVersionOfA32BitLibrary) {
  EXPECT_EQ(readVersion(MachO{}.bytes()), "1.2.3.4");
}

TEST_F(DynamicLibraryVersionTest, OtherLayoutsAndDamagedFilesFailCleanly) {
  const std::string notFound = std::string("Error Failed to get the dylib ") + kPath + "  version";
  const std::string good = MachO{}.bytes();
  MachO wide;
  // A 64-bit header is refused like the damaged files.
  wide.magic = 0xFEEDFACF;
  MachO noSection;
  noSection.sectionName = "__cstring";
  MachO zeroCommandSize;
  zeroCommandSize.commandSize = 0;
  MachO hugeCommandSize;
  hugeCommandSize.commandSize = 0x7FFFFFFF;
  MachO tooManySections;
  tooManySections.sectionCount = 1000000;
  MachO offsetPastTheEnd;
  offsetPastTheEnd.plistOffsetShift = 1 << 20;
  MachO notADictionary;
  notADictionary.plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
  MachO noVersion;
  noVersion.plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";
  // Also included are two truncations of the good file: 40 bytes cuts the segment command short,
  // and 20 bytes cuts even the 28-byte header.
  const std::string cases[] = {
      wide.bytes(),            noSection.bytes(),       zeroCommandSize.bytes(),
      hugeCommandSize.bytes(), tooManySections.bytes(), offsetPastTheEnd.bytes(),
      notADictionary.bytes(),  noVersion.bytes(),       good.substr(0, 40),
      good.substr(0, 20),      "not a library",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    EXPECT_EQ(readVersion(bytes), notFound);
  }
}

TEST_F(DynamicLibraryVersionTest, FilesThatCannotBeOpenedOrMapped) {
  EXPECT_EQ(read("/Library/none.dylib"),
            "Error Failed open the dylib /Library/none.dylib while getting its version");
  // An empty file opens but cannot be mapped, so it gets the map message.
  EXPECT_EQ(readVersion(""), std::string("Error Failed map the dylib ") + kPath + " while getting its version");
  // A folder or a pipe is no library: the open refuses it, without waiting on the pipe.
  image_.folder("/Library/folder.dylib");
  EXPECT_EQ(read("/Library/folder.dylib"),
            "Error Failed open the dylib /Library/folder.dylib while getting its version");
  // A read on a pipe could block. The check runs in a child with a time limit, so a hang fails the
  // test instead of stalling it.
  ASSERT_EQ(::mkfifo(image_.host("/Library/pipe.dylib").c_str(), 0600), 0);
  const int status = inChild(
      [this] {
        return read("/Library/pipe.dylib") == "Error Failed open the dylib /Library/pipe.dylib while getting its version"
                   ? 0
                   : 1;
      },
      5);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace VESKUtils
