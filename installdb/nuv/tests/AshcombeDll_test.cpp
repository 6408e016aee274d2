// Ashcombe.dll as the Windows console cleaner uses it: loaded by full path, its seven
// functions called by name on a Windows image's ztnuv.db; and the two Windows libraries
// loaded into one process beside the POSIX logging library, each keeping its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "installdb/nuv/nuvDbTypes.h"
#include "logging/LoggingCore.h"
#include "platform/win/Text.h"
#include "testing/WindowsLibraryTest.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using testing_support::NuvDatabaseContent;
using testing_support::NuvProduct;

// Written with "/": the fixture writers split folders at "/" only.
constexpr char kDatabase[] = "C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db";

// Ashcombe.dll is never closed: the console cleaner keeps the library for the life of the
// process, and its session table, made once, lives as long.
class WindowsLibraries : public testing_support::WindowsLibraryTest {
 protected:
  void SetUp() override {
    image_.setConfig("shell_folders", "csidl_44", "C:\\Program Files (x86)\\Common Files");
    load(ASHCOMBE_DLL);
  }
};

TEST_F(WindowsLibraries, AshcombeServesTheSevenFunctionsOnAWindowsImage) {
  const NuvProduct kept{"KQUV1", "1.0", "32Bit"};
  const NuvProduct gone{"KQUV2", "2.0", "32Bit"};
  image_.folder("C:\\Program Files (x86)\\Korvo\\Kept");
  NuvDatabaseContent()
      .product(kept)
      .meta(kept, "Name", "Kept product")
      .meta(kept, "InstallDir", "C:\\Program Files (x86)\\Korvo\\Kept")
      .product(gone)
      .meta(gone, "InstallDir", "C:\\Program Files (x86)\\Korvo\\Gone")
      .write(kDatabase);

  const char* handle = nullptr;
  ASSERT_EQ(function<int (*)(const char**, DBOpenMode)>("nuvDbCreateSession")(
                &handle, DBOpenMode_ReadWriteCreate), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(std::string(handle).size(), 38u);  // the braced form
  EXPECT_EQ(handle[0], '{');

  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  ASSERT_EQ(function<int (*)(const char*, ZTProdRefStruct***, int**)>("nuvDbGetAllTopLevelProducts")(
                handle, &products, &count), 0);
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(*count, 2);

  const char* value = nullptr;
  EXPECT_EQ(function<int (*)(const char*, const char*, const char*, ZTProcessorFamily,
                             const char*, const char**)>("nuvDbGetProductMetaInfoC")(
                handle, "KQUV1", "1.0", ZTProcessorFamily_32Bit, "Name", &value), 0);
  EXPECT_STREQ(value, "Kept product");
  EXPECT_EQ(function<int (*)(const char*, const char*, const char*, ZTProcessorFamily,
                             ProductMetaInfoKey, const char**)>("nuvDbGetProductMetaInfo")(
                handle, "KQUV1", "1.0", ZTProcessorFamily_32Bit, static_cast<ProductMetaInfoKey>(7),
                &value), 0);
  EXPECT_STREQ(value, "Kept product");

  const auto installDir = function<int (*)(const char*, const char*, const char*, ZTProcessorFamily,
                                           const char**)>("nuvDbGetProductInstallDir");
  EXPECT_EQ(installDir(handle, "KQUV1", "1.0", ZTProcessorFamily_32Bit, &value), 0);
  EXPECT_STREQ(value, "C:\\Program Files (x86)\\Korvo\\Kept");
  EXPECT_EQ(installDir(handle, "KQUV2", "2.0", ZTProcessorFamily_32Bit, &value), 10);
  EXPECT_STREQ(value, "C:\\Program Files (x86)\\Korvo\\Gone");  // the text stays in the place

  EXPECT_EQ(function<int (*)(const char*, const char*, const char*, ZTProcessorFamily)>(
                "nuvDbDeleteTopLevelProduct")(handle, "KQUV2", "2.0", ZTProcessorFamily_32Bit), 0);
  EXPECT_EQ(function<int (*)(const char*)>("nuvDbCloseSession")(handle), 0);

  const auto codes = testing_support::queryNuvDatabase(kDatabase, "SELECT QUVCode FROM product_installation_info");
  EXPECT_EQ(codes, std::vector<std::string>{"KQUV1"});
}

TEST_F(WindowsLibraries, NoSymbolOfOneLibraryReachesAnother) {
  void* tarnwick = ::dlopen(TARNWICK_DLL, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(tarnwick, nullptr) << ::dlerror();
  // The POSIX build of the logging library lives in this program.
  ASSERT_NE(vesk::LoggingCore::getInstance(), nullptr);

  // Neither library shows anything but its C interface: the logging and utility classes,
  // the session library's internals and their hooks stay inside each.
  const char* internals[] = {
      "_ZN4vesk3win11LoggingCore11getInstanceEv", "_ZN4vesk3win6Logger4infoEPKcz",
      "_ZN9VESKUtils3win9FileUtils10AppendPathERNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEERKS7_Pv",
      "_ZN10NUVWrapper16DBSessionManager11getInstanceEv", "veskUtilsLogMessageFnPtr",
      "veskUtilsLogger", "nuvDbCreateSession", "Korvo_Tarnwick_CleanHostFile"};
  for (const char* name : internals) {
    const std::string symbol(name);
    const bool ashcombeExports = symbol.rfind("nuvDb", 0) == 0;
    const bool tarnwickExports = symbol.rfind("Korvo_Tarnwick", 0) == 0;
    EXPECT_EQ(::dlsym(library_, name) != nullptr, ashcombeExports) << name;
    EXPECT_EQ(::dlsym(tarnwick, name) != nullptr, tarnwickExports) << name;
  }
  // Each works with its own copy: Tarnwick's log is the Windows target's UTF-16 file, not a
  // record of this program's logging core.
  image_.folder("C:\\Windows\\System32\\drivers\\etc");
  image_.file("C:\\Windows\\System32\\drivers\\etc\\hosts", "127.0.0.1 localhost\n");
  int count = -1;
  EXPECT_EQ(reinterpret_cast<int (*)(int*)>(::dlsym(tarnwick, "Korvo_Tarnwick_CleanUpRequired"))(&count), 0);
  EXPECT_EQ(count, 0);
  const std::string log =
      image_.read("C:\\Users\\alice\\AppData\\Local\\Temp\\hostFileClean.log").value_or("");
  EXPECT_EQ(log.substr(0, 2), std::string("\xFF\xFE", 2));
  const char* handle = nullptr;
  EXPECT_EQ(function<int (*)(const char**, DBOpenMode)>("nuvDbCreateSession")(&handle, DBOpenMode_ReadWriteCreate), 0);
  EXPECT_EQ(function<int (*)(const char*)>("nuvDbCloseSession")(handle), 0);
  ::dlclose(tarnwick);
}

}  // namespace
