#include "wincleaner/Pellow/core/ProtectedKeys.h"

#include <gtest/gtest.h>

namespace pellow {
namespace {

TEST(ProtectedKeysTest, RefusesHivesWellKnownKeysAndKeysAboveThem) {
  const char* const refused[] = {
      "HKLM",
      "HKU",
      "HKCR",
      "HKCU",
      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvo\\Tool",  // a root the cleaner does not know
      "HKLM\\SOFTWARE",
      "HKLM\\software",
      "HKLM\\SOFTWARE\\",
      "HKLM\\SOFTWARE\\\\Microsoft",
      "HKLM\\SYSTEM",
      "HKLM\\SAM",
      "HKLM\\SYSTEM\\CurrentControlSet",
      "HKLM\\SYSTEM\\ControlSet001\\Services",
      "HKLM\\SOFTWARE\\Classes",
      "HKCR\\Installer",
      "HKCR\\Installer\\Products",
      "HKCR\\CLSID",
      "HKCR\\*",
      "HKCR\\MIME\\Database",
      "HKLM\\SOFTWARE\\Microsoft",
      "HKLM\\SOFTWARE\\Microsoft\\Windows",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
      "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
      "HKLM\\SOFTWARE\\Korvo",
      // The places of those keys in the 32-bit view.
      "HKLM\\SOFTWARE\\Wow6432Node",
      "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
      "HKLM\\SOFTWARE\\Classes\\Wow6432Node\\CLSID",
      "HKLM\\SOFTWARE\\Wow6432Node\\Korvo",
      // Every user's hive and its well-known keys.
      "HKU\\.DEFAULT",
      "HKU\\S-1-5-21-1000-1001",
      "HKU\\S-1-5-21-1000-1001_Classes",
      "HKU\\S-1-5-21-1000-1001\\Software",
      "HKCU\\Software",
      "HKCU\\Software\\Classes",
      "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
      "HKCU\\Software\\Korvo",
      "HKCU\\Environment",
  };
  for (const char* key : refused) EXPECT_TRUE(protectedKeyReason(key)) << key;

  const char* const allowed[] = {
      "HKLM\\SOFTWARE\\Korvo\\Quillmark\\10.0",
      "HKLM\\SOFTWARE\\Wow6432Node\\Korvo\\Quillmark\\190.0",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{A}",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ ",
      "HKCR\\.qnl",
      "HKCR\\YAV",
      "HKCR\\MIME\\Database\\Content Type\\application/x-girdlon-url",
      "HKCR\\CLSID\\{B}",
      "HKCU\\Software\\Korvo\\Lumenpress",
      "HKU\\.DEFAULT\\Software\\Korvo\\Lumenpress",
      "HKLM\\SYSTEM\\CurrentControlSet\\Services\\KorvoUpdater",
  };
  for (const char* key : allowed) EXPECT_FALSE(protectedKeyReason(key)) << key;
}

}  // namespace
}  // namespace pellow
