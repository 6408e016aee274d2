/*
 * Checks protectedKeyReason, which gives a reason, tested here only for truth, when a key path
 * must not be deleted. One list holds paths that must be refused: hives, well-known system and
 * user keys, keys shared by many products and any key above them. These are written with mixed
 * case, trailing or doubled backslashes and either spelling of the 32-bit node. The other list
 * holds paths just below those keys that must pass.
 */
#include "wincleaner/Pellow/core/ProtectedKeys.h"

#include <gtest/gtest.h>

namespace pellow {
namespace {

TEST(ProtectedKeysTest, RefusesHivesWellKnownKeysAndKeysAboveThem) {
  // A refused key need not exist. "HKLM\\software", "HKLM\\SOFTWARE\\" and
  // "HKLM\\SOFTWARE\\\\Microsoft" show that case, a trailing backslash and an empty segment do not
  // change the answer. Any ControlSet number or user SID gets the same answer as the one it stands
  // beside.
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
      // Keys whose sub-keys belong to many products, in both views and any spelling.
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes",
      "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes",
      "HKCR\\Installer\\UpgradeCodes",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18",
      "HKLM\\software\\microsoft\\windows\\currentversion\\installer\\userdata\\s-1-5-18\\products",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-21-1000-1001\\Components",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\",
      "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-1000-1001",
      "HKLM\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-18",
      "HKLM\\SYSTEM\\CurrentControlSet\\Services",
      "HKLM\\SYSTEM\\ControlSet002\\services\\",
  };
  // A failing check prints the key it was given.
  for (const char* key : refused) EXPECT_TRUE(protectedKeyReason(key)) << key;

  // A key one level below a shared key passes, such as a product code under UpgradeCodes or under
  // UserData\\S-1-5-18\\Products. That same Products key with only a trailing backslash is
  // refused. A name of one blank under Uninstall passes this check too.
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
      // A product's own key below the keys many products share.
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes\\01D0E5C4000004008000000000000C54",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\"
      "01D0E5C4000004008000000000000C54",
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\"
      "0A1B2C3D4E5F60718293A4B5C6D7E8F9",
  };
  // Allowed keys must give an empty reason.
  for (const char* key : allowed) EXPECT_FALSE(protectedKeyReason(key)) << key;
}

}  // namespace
}  // namespace pellow
