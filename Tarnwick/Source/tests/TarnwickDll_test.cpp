// The Windows edition as the console cleaner uses it: loaded by full path with dlopen, its
// C functions called by name, on a Windows image.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/win/Files.h"
#include "platform/win/Security.h"
#include "platform/win/Text.h"
#include "testing/ChildProcess.h"
#include "testing/ImageBuilder.h"
#include "testing/WindowsLibraryTest.h"

namespace {

constexpr char kHosts[] = "C:\\Windows\\System32\\drivers\\etc\\hosts";
constexpr char kBackup[] = "C:\\Windows\\System32\\drivers\\etc\\hosts_bkup";
constexpr char kLog[] = "C:\\Users\\alice\\AppData\\Local\\Temp\\hostFileClean.log";

class TarnwickDllTest : public testing_support::WindowsLibraryTest {
 protected:
  void SetUp() override {
    image_.folder("C:\\Windows\\System32\\drivers\\etc");
    load(TARNWICK_DLL);
  }
  void TearDown() override {
    if (library_ != nullptr) ::dlclose(library_);
  }
};

TEST_F(TarnwickDllTest, CleansBacksUpAndRevertsTheHostsFileOfAWindowsImage) {
  // Bytes that are not UTF-8 come through untouched; lines are read in text mode (CR LF as
  // LF) and written with LF.
  const std::string original =
      "127.0.0.1 localhost\r\n127.0.0.1 blocked.test keep.test # caf\xE9\r\n10.0.0.1 blocked.test\r\n";
  image_.file(kHosts, original);
  ASSERT_EQ(winplat::setAttributes(L"C:\\Windows\\System32\\drivers\\etc\\hosts",
                                   winplat::FILE_ATTRIBUTE_READONLY), 0);
  const char* const patterns[] = {"blocked\\.test", nullptr};
  int count = -1;
  ASSERT_EQ(function<int (*)(const char* const*, int*)>("Korvo_Tarnwick_CleanHostFileForDomains")(
                patterns, &count),
            0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(image_.read(kBackup), original);
  EXPECT_EQ(image_.read(kHosts),
            "127.0.0.1 localhost\n127.0.0.1  keep.test # caf\xE9\n10.0.0.1 \n");

  count = -1;
  EXPECT_EQ(function<int (*)(int*)>("Korvo_Tarnwick_CleanUpRequired")(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(function<int (*)()>("Korvo_Tarnwick_RevertHostFile")(), 0);
  EXPECT_EQ(image_.read(kHosts), original);
  EXPECT_FALSE(image_.exists(kBackup));
  EXPECT_EQ(function<int (*)()>("Korvo_Tarnwick_RevertHostFile")(), 2);

  // The library's log, UTF-16 with its mark, in the temporary folder.
  const std::string log = image_.read(kLog).value_or("");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.substr(0, 2), std::string("\xFF\xFE", 2));
  EXPECT_NE(winplat::utf16leToWide(log.substr(2)).find(L"host file reverted to previous entry"),
            std::wstring::npos);
}

TEST_F(TarnwickDllTest, AHostsFileThatIsALinkIsNeitherBackedUpNorRewritten) {
  image_.file("C:\\Users\\Public\\other", "127.0.0.1 blocked.test\n");
  image_.link(kHosts, "C:\\Users\\Public\\other");
  const char* const patterns[] = {"blocked\\.test", nullptr};
  int count = -1;
  EXPECT_EQ(function<int (*)(const char* const*, int*)>("Korvo_Tarnwick_CleanHostFileForDomains")(
                patterns, &count),
            8);
  EXPECT_EQ(image_.read("C:\\Users\\Public\\other"), "127.0.0.1 blocked.test\n");
  EXPECT_FALSE(image_.exists(kBackup));
}

// The hosts file or its backup as a second name (a hard link) of a read-only, hidden system
// file: the attribute that the backup's delete or the rewrite would clear is that file's too,
// so the step fails with its result code and the system file keeps its bytes, attributes,
// owner and access list. Nothing else changes either.
TEST_F(TarnwickDllTest, AHostsFileOrBackupWithAnotherNameKeepsThatFilesAttributesAndSecurity) {
  struct Case {
    const char* name;
    const char* secondName;  // the name planted for the system file
    const char* other;       // the other of the two files, a plain one
    bool restore;            // the restore, else the clean-up with its backup
    int result;
    std::string otherAfter;
  };
  const std::string system = "[fonts]\r\n127.0.0.1 blocked.test\r\n";
  const std::string plain = "127.0.0.1 blocked.test\n";
  const Case cases[] = {
      {"backup", kBackup, kHosts, false, 8, plain},
      // The hosts file is copied to the backup as always, but not read for the rewrite.
      {"rewrite", kHosts, kBackup, false, 13, system},
      {"restore", kHosts, kBackup, true, 3, plain},
  };
  constexpr char kSystemFile[] = "C:\\Windows\\win.ini";
  const std::wstring systemFile = winplat::utf8ToWide(kSystemFile);
  constexpr std::uint32_t kAllSecurity = winplat::OWNER_SECURITY_INFORMATION |
                                         winplat::GROUP_SECURITY_INFORMATION | winplat::DACL_SECURITY_INFORMATION;
  const std::uint32_t guarded =
      winplat::FILE_ATTRIBUTE_READONLY | winplat::FILE_ATTRIBUTE_HIDDEN | winplat::FILE_ATTRIBUTE_SYSTEM;
  winplat::SecurityDescriptor security;
  security.dacl = winplat::Acl{{winplat::AceType::Allow, winplat::kSidSystem, winplat::GENERIC_ALL, 0},
                               {winplat::AceType::Allow, winplat::kSidUsers, winplat::GENERIC_READ, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* path : {kSystemFile, kHosts, kBackup}) std::filesystem::remove(image_.host(path));
    image_.file(kSystemFile, system).file(c.other, plain);
    ASSERT_EQ(winplat::setNamedSecurity(systemFile, winplat::DACL_SECURITY_INFORMATION, security), 0);
    ASSERT_EQ(winplat::setAttributes(systemFile, guarded), 0);
    ASSERT_EQ(::link(image_.host(kSystemFile).c_str(), image_.host(c.secondName).c_str()), 0);
    winplat::SecurityDescriptor before;
    ASSERT_EQ(winplat::getNamedSecurity(systemFile, kAllSecurity, &before), 0);

    int result = -1;
    if (c.restore) {
      result = function<int (*)()>("Korvo_Tarnwick_RevertHostFile")();
    } else {
      const char* const patterns[] = {"blocked\\.test", nullptr};
      int count = -1;
      result = function<int (*)(const char* const*, int*)>("Korvo_Tarnwick_CleanHostFileForDomains")(patterns, &count);
    }
    EXPECT_EQ(result, c.result);
    std::uint32_t attributes = 0;
    EXPECT_EQ(winplat::getAttributes(systemFile, &attributes), 0);
    EXPECT_EQ(attributes, guarded);
    winplat::SecurityDescriptor after;
    EXPECT_EQ(winplat::getNamedSecurity(systemFile, kAllSecurity, &after), 0);
    EXPECT_EQ(after, before);
    EXPECT_EQ(image_.read(kSystemFile), system);
    EXPECT_EQ(image_.read(c.secondName), system);
    EXPECT_EQ(image_.read(c.other), c.otherAfter);
  }
}

// The temporary folder is the user's: a pipe there in place of the log must neither hold the
// host-file fix nor keep it from cleaning.
TEST_F(TarnwickDllTest, APipeAtTheLogNeitherHoldsNorStopsTheCleanUp) {
  image_.file(kHosts, "127.0.0.1 blocked.test\n");
  image_.folder("C:\\Users\\alice\\AppData\\Local\\Temp");
  ASSERT_EQ(::mkfifo(image_.host(kLog).c_str(), 0666), 0);
  const auto clean = function<int (*)(const char* const*, int*)>("Korvo_Tarnwick_CleanHostFileForDomains");
  const int status = inChild(
      [clean] {
        const char* const patterns[] = {"blocked\\.test", nullptr};
        int count = -1;
        return clean(patterns, &count) == 0 && count == 1 ? 0 : 1;
      },
      5);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(image_.read(kHosts), "127.0.0.1 \n");
}

TEST_F(TarnwickDllTest, OnlyTheCInterfaceIsExported) {
  for (const char* name : {"Korvo_Tarnwick_CleanHostFile", "Korvo_Tarnwick_CleanHostFileForDomains",
                           "Korvo_Tarnwick_CleanUpRequired", "Korvo_Tarnwick_RevertHostFile"}) {
    EXPECT_NE(::dlsym(library_, name), nullptr) << name;
  }
  // Unlike the macOS edition, the log hook and logger are not exported.
  for (const char* name : {"kModuleName", "kLogMessageFnPtr", "HostFileCleanUpLog",
                           "veskUtilsLogMessageFnPtr", "veskUtilsLogger", "_Z17logGenericMessagePN4vesk3win14AbstractLoggerEiPKwS4_S4_z",
                           "_ZN4vesk3win11LoggingCore11getInstanceEv"}) {
    EXPECT_EQ(::dlsym(library_, name), nullptr) << name;
  }
}

}  // namespace
