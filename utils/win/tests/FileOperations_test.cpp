/*
 * Tests the Windows FileUtils operations on a Windows image that has a drivers\etc folder. It
 * covers the read-only retry of deletes and copies, how links and second names are treated,
 * renames that never replace, joining and trimming paths, and whole-file writes that keep the old
 * file when they fail. A recording hook captures the logged messages, which the tests match word
 * for word.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "logging/LogLevel.h"
#include "platform/win/Files.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"
#include "utils/win/FileUtils.h"
#include "utils/win/tests/RecordingHook.h"

namespace VESKUtils {
namespace {

using testing_support::ImageBuilder;
using utils_win_testing::RecordingHook;

constexpr wchar_t kEtc[] = L"C:\\Windows\\System32\\drivers\\etc";

class WinFileOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { image_.folder("C:\\Windows\\System32\\drivers\\etc"); }

  // at gives the wide path that FileUtils takes, and host gives the same path as UTF-8 text for
  // the image builder.
  static std::wstring at(const wchar_t* name) { return std::wstring(kEtc) + L"\\" + name; }
  static std::string host(const wchar_t* name) {
    return "C:\\Windows\\System32\\drivers\\etc\\" + winplat::wideToUtf8(name);
  }
  void makeReadOnly(const wchar_t* name) {
    ASSERT_EQ(winplat::setAttributes(at(name), winplat::FILE_ATTRIBUTE_READONLY), 0);
  }
  // Uses EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions that
  // return void.
  static uint32_t attributes(const wchar_t* name) {
    uint32_t value = 0;
    EXPECT_EQ(winplat::getAttributes(at(name), &value), 0);
    return value;
  }

  ImageBuilder image_{ImageBuilder::Os::Windows};
  RecordingHook hook_;
};

TEST_F(WinFileOperationsTest, DeleteRetriesReadOnlyOnTheEntryItself) {
  image_.file(host(L"hosts_bkup"), "backup");
  makeReadOnly(L"hosts_bkup");
  EXPECT_TRUE(FileUtils::DeleteFileAtPath(at(L"hosts_bkup")));
  EXPECT_FALSE(image_.exists(host(L"hosts_bkup")));
  // The logged attribute value is exactly the one that makeReadOnly set.
  EXPECT_TRUE(hook_.has(vesk::DEBUG, L"File '" + at(L"hosts_bkup") +
                                         L"' is with read-only. Its attribute is: '1'. UnSetting "
                                         L"its read-only attr and retry deleting"));

  // A path with nothing at it counts as deleted.
  EXPECT_TRUE(FileUtils::DeleteFileAtPath(at(L"missing")));

  // A link to a read-only file goes; the file it leads to stays, read-only.
  image_.file("C:\\Users\\Public\\config.sys", "system");
  ASSERT_EQ(winplat::setAttributes(L"C:\\Users\\Public\\config.sys",
                                   winplat::FILE_ATTRIBUTE_READONLY), 0);
  // The link entry sits at hosts; deleting it must not reach config.sys or clear that file's
  // read-only bit.
  image_.link(host(L"hosts"), "C:\\Users\\Public\\config.sys");
  EXPECT_TRUE(FileUtils::DeleteFileAtPath(at(L"hosts")));
  EXPECT_FALSE(image_.exists(host(L"hosts")));
  EXPECT_EQ(image_.read("C:\\Users\\Public\\config.sys"), "system");
  uint32_t target = 0;
  ASSERT_EQ(winplat::getAttributes(L"C:\\Users\\Public\\config.sys", &target), 0);
  EXPECT_TRUE(target & winplat::FILE_ATTRIBUTE_READONLY);

  image_.folder(host(L"folder"));
  // A folder is refused with the access-denied status 5, and its directory bit keeps the read-only
  // retry from running.
  EXPECT_FALSE(FileUtils::DeleteFileAtPath(at(L"folder")));
  EXPECT_TRUE(hook_.has(vesk::ERROR, L"Failed to delete file: '" + at(L"folder") + L"' LastError:5"));
}

TEST_F(WinFileOperationsTest, CopyReplacesAReadOnlyDestinationWithAWritableCopy) {
  image_.file(host(L"hosts_bkup"), "original");
  makeReadOnly(L"hosts_bkup");
  image_.file(host(L"hosts"), "cleaned");
  makeReadOnly(L"hosts");
  // The read-only destination is removed through the retry and the copy's attributes are reset, so
  // the copy is writable even though its source is read-only.
  EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(at(L"hosts_bkup"), at(L"hosts"), true));
  EXPECT_EQ(image_.read(host(L"hosts")), "original");
  EXPECT_EQ(attributes(L"hosts") & winplat::FILE_ATTRIBUTE_READONLY, 0u);

  // The missing new\deeper folders are created before the copy is made.
  EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(at(L"hosts"), at(L"new\\deeper\\hosts"), true));
  EXPECT_EQ(image_.read(host(L"new\\deeper\\hosts")), "original");

  // The missing source fails before the destination is touched, so the destination keeps the
  // earlier copy.
  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(at(L"missing"), at(L"hosts"), true));
  EXPECT_TRUE(hook_.has(vesk::ERROR, L"Source file does not exist in CopyFileFromSourceToDestination"));
  EXPECT_EQ(image_.read(host(L"hosts")), "original");
}

// A second name of a read-only, hidden system file, where a delete or a copy looks: the retry
// that clears read-only would clear the system file's attributes, so the name stays, the
// system file keeps its bytes and attributes, and the call reports the failure.
TEST_F(WinFileOperationsTest, AReadOnlyFileWithAnotherNameIsNeitherDeletedNorReplaced) {
  const std::wstring system = L"C:\\Windows\\win.ini";
  const uint32_t guarded =
      winplat::FILE_ATTRIBUTE_READONLY | winplat::FILE_ATTRIBUTE_HIDDEN | winplat::FILE_ATTRIBUTE_SYSTEM;
  image_.file("C:\\Windows\\win.ini", "[fonts]\r\n").file(host(L"hosts"), "127.0.0.1 localhost\n");
  ASSERT_EQ(winplat::setAttributes(system, guarded), 0);
  // A hard link made through the host filesystem gives win.ini a second name in the etc folder.
  ASSERT_EQ(::link(image_.host("C:\\Windows\\win.ini").c_str(), image_.host(host(L"hosts_bkup")).c_str()), 0);
  const auto systemFileUnchanged = [&] {
    uint32_t now = 0;
    EXPECT_EQ(winplat::getAttributes(system, &now), 0);
    EXPECT_EQ(now, guarded);
    EXPECT_EQ(image_.read("C:\\Windows\\win.ini"), "[fonts]\r\n");
  };

  // The retry cannot clear attributes that are shared with the system file, so the delete fails
  // with status 5 and the name stays.
  EXPECT_FALSE(FileUtils::DeleteFileAtPath(at(L"hosts_bkup")));
  EXPECT_TRUE(hook_.has(vesk::ERROR, L"Failed to delete file: '" + at(L"hosts_bkup") + L"' LastError:5"));
  EXPECT_TRUE(image_.exists(host(L"hosts_bkup")));
  systemFileUnchanged();

  // With overwrite set, the copy fails at its delete step, so the shared file is not replaced.
  EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(at(L"hosts"), at(L"hosts_bkup"), true));
  systemFileUnchanged();
}

TEST_F(WinFileOperationsTest, RenameNeverReplacesAndAppendJoinsWithOneBackslash) {
  image_.file(host(L"hosts"), "new");
  image_.file(host(L"hosts_bkup"), "old");
  // 183 is the already-exists status: the move never replaces, so hosts_bkup keeps its text.
  EXPECT_FALSE(FileUtils::RenamePathToPath(at(L"hosts"), at(L"hosts_bkup")));
  EXPECT_TRUE(hook_.has(vesk::ERROR, L"Failed to rename path '" + at(L"hosts") + L"' to '" +
                                         at(L"hosts_bkup") + L"'. LastError: 183"));
  EXPECT_EQ(image_.read(host(L"hosts_bkup")), "old");
  EXPECT_TRUE(FileUtils::RenamePathToPath(at(L"hosts"), at(L"hosts.moved")));

  struct Case {
    std::wstring base, part, expected;
    bool ok;
  };
  // A single backslash results whether it leads the part or ends the base; an empty side or a
  // 260-unit part fails and leaves the base as it was.
  const Case cases[] = {
      {kEtc, L"\\hosts", at(L"hosts"), true},
      {std::wstring(kEtc) + L"\\", L"hosts", at(L"hosts"), true},
      {kEtc, L"", kEtc, false},
      {L"", L"hosts", L"", false},
      {kEtc, std::wstring(260, L'a'), kEtc, false},
  };
  for (const Case& c : cases) {
    std::wstring base = c.base;
    EXPECT_EQ(FileUtils::AppendPath(base, c.part), c.ok) << c.part.size();
    EXPECT_EQ(base, c.expected);
  }

  // Both trailing backslashes are removed before the last element is taken off.
  std::wstring parent = std::wstring(kEtc) + L"\\\\";
  EXPECT_TRUE(FileUtils::GetParentDirectory(parent));
  EXPECT_EQ(parent, L"C:\\Windows\\System32\\drivers");
  std::wstring empty;
  EXPECT_FALSE(FileUtils::GetParentDirectory(empty));
}

TEST_F(WinFileOperationsTest, ContentIsWrittenByteForByteAndReplacesOnlyWhenComplete) {
  image_.file(host(L"hosts"), "127.0.0.1 old\n");
  const std::string bytes = "127.0.0.1 a\xFF\xFE\r\n::1 b\n";  // not valid UTF-8: kept as is
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(at(L"hosts"), bytes));
  EXPECT_EQ(image_.read(host(L"hosts")), bytes);
  // The wide overload stores the text as UTF-8 bytes.
  EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(at(L"fresh"), std::wstring(L"ホスト")));
  EXPECT_EQ(image_.read(host(L"fresh")), "ホスト");

  makeReadOnly(L"hosts");
  // The read-only target makes the final move fail, so the old bytes stay.
  EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(at(L"hosts"), std::string("lost?")));
  EXPECT_EQ(image_.read(host(L"hosts")), bytes);
  // No temporary file is left beside it.
  std::vector<winplat::FindEntry> entries;
  ASSERT_EQ(winplat::listDirectory(kEtc, L"*", &entries), 0);
  // Each entry is checked for the .~ marker that names from createTemporaryBeside carry.
  for (const auto& entry : entries) EXPECT_EQ(entry.name.find(L".~"), std::wstring::npos);

  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(at(L"a\\b")));
  EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(at(L"a\\b")));
  // An existing file is not a folder, so this call gives false.
  EXPECT_FALSE(FileUtils::CreateDirectoryAtPath(at(L"fresh")));
  bool isFolder = false;
  EXPECT_TRUE(FileUtils::PathExists(at(L"a"), isFolder));
  EXPECT_TRUE(isFolder);
  EXPECT_TRUE(FileUtils::FlushFileBuffers(at(L"fresh")));
  // An empty path fails before any open is tried.
  EXPECT_FALSE(FileUtils::FlushFileBuffers(L""));
}

}  // namespace
}  // namespace VESKUtils
