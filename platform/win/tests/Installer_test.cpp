/*
 * Tests the installer functions, which keep product registrations in registry keys and answer
 * state queries, product info, UI settings, uninstalls and package opens from those keys. The
 * fixture describes one product: its properties, the messages its uninstall sends, and the files
 * and keys that uninstall removes. It also plants the product's package file, program file and
 * registry key. registerProduct must run before any state, info or uninstall call can find the
 * product. The checks read back API results together with the registry, the file image and the
 * journal left behind.
 */
#include "platform/win/Installer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/image/Journal.h"
#include "platform/win/Registry.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/registry/RegistryText.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;

constexpr const wchar_t* kCode = L"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}";
constexpr const wchar_t* kUpgrade = L"{11111111-2222-3333-4444-555555555555}";

TEST(PackedProductCodeTest, PacksAndRefusesMalformedCodes) {
  // Packing reverses the first three groups character by character and swaps each hex pair in the
  // last two, dropping the braces and dashes: A1B2C3D4 becomes 4D3C2B1A, 0718 becomes 8170, and
  // 293A becomes 92A3. Letter case is kept.
  EXPECT_EQ(packedProductCode(kCode), L"4D3C2B1A6F5E817092A3B4C5D6E7F809");
  EXPECT_EQ(packedProductCode(L"{a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90}"), L"4d3c2b1a6f5e817092a3b4c5d6e7f809");
  // Each bad code breaks one rule: empty, no braces, one digit short, a wrong separator, a non-hex
  // digit.
  for (const wchar_t* bad : {L"", L"A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90", L"{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F9}",
                             L"{A1B2C3D4+E5F6-0718-293A-4B5C6D7E8F90}", L"{G1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"}) {
    EXPECT_FALSE(isProductCode(bad));
    EXPECT_EQ(packedProductCode(bad), L"");
    EXPECT_EQ(msiQueryProductState(bad), INSTALLSTATE_INVALIDARG);
  }
}

struct Delivered {
  // Handler calls in arrival order, as (message type, text).
  std::vector<std::pair<std::uint32_t, std::wstring>> messages;
};

// Appends each message to the Delivered passed as context.
int record(void* context, std::uint32_t type, const wchar_t* message) {
  static_cast<Delivered*>(context)->messages.emplace_back(type, message);
  return 1;
}

class InstallerTest : public ::testing::Test {
 protected:
  InstallerTest() : image_(ImageBuilder::Os::Windows) {
    // The file the LocalPackage property names.
    image_.file("C:\\Windows\\Installer\\1a2b.msi", "MSI-STAND-IN 1\nProductName=Korvo Reader\n");
    image_.file("C:\\Program Files (x86)\\Korvo\\Reader\\reader.exe", "x");
    product_.code = kCode;
    product_.properties = {{L"ProductName", L"Korvo Reader"},
                           {L"VersionString", L"11.0"},
                           {L"LocalPackage", L"C:\\Windows\\Installer\\1a2b.msi"},
                           {L"UpgradeCode", kUpgrade}};
    // The files-in-use message lies outside the filter the uninstall tests set, so it shows which
    // messages the handler never sees.
    product_.uninstallMessages = {{INSTALLMESSAGE_ACTIONSTART, L"Removing files"},
                                  {INSTALLMESSAGE_FILESINUSE, L"reader.exe is in use"},
                                  {INSTALLMESSAGE_ERROR | 0x30, L"Could not stop a service"}};
    // What a successful uninstall must remove; the key is imported below so that there is one to
    // remove.
    product_.removesFiles = {L"C:\\Program Files (x86)\\Korvo\\Reader"};
    product_.removesKeys = {L"HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Reader"};
    testing_support::importRegText("[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Reader]\n");
  }
  ~InstallerTest() override {
    // UI settings outlive the fixture, so each test leaves no external handler and the default
    // level behind, which the first checks of the UI test expect.
    msiSetExternalUI(nullptr, 0, nullptr);
    msiSetInternalUI(INSTALLUILEVEL_DEFAULT);
  }
  bool keyExists(RegKey root, const std::wstring& path) {
    RegKey key = 0;
    // Any open failure counts as absent; an opened key is closed again and the close itself is
    // checked.
    if (regOpenKey(root, path, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
    EXPECT_EQ(regCloseKey(key), ERROR_SUCCESS);
    return true;
  }

  ImageBuilder image_;
  InstalledProduct product_;
};

TEST_F(InstallerTest, RegistrationWritesTheServicesKeys) {
  ASSERT_EQ(registerProduct(product_), ERROR_SUCCESS);
  const std::wstring packed = L"4D3C2B1A6F5E817092A3B4C5D6E7F809";
  // DisplayName and DisplayVersion come from ProductName and VersionString; InstallLocation and
  // Publisher are written empty because the product has no such properties.
  EXPECT_EQ(testing_support::exportRegText(
                "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}"),
            "[HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}]\n"
            "\"DisplayName\"=\"Korvo Reader\"\n\"DisplayVersion\"=\"11.0\"\n\"InstallLocation\"=\"\"\n\"Publisher\"=\"\"\n"
            "\"UninstallString\"=expand:\"MsiExec.exe /X{A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}\"\n"
            "\"WindowsInstaller\"=dword:00000001\n");
  // The installer's own keys are named by the packed code (see PackedProductCodeTest).
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, L"Installer\\Products\\" + packed));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, L"Installer\\Features\\" + packed));
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE,
                        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\" + packed +
                            L"\\InstallProperties"));
  RegKey upgrade = 0;
  // The upgrade code packs the same way; each of its groups repeats one digit, so the packed form
  // is just the code without braces and dashes. The key holds a value named by the packed product
  // code.
  ASSERT_EQ(regOpenKey(HKEY_CLASSES_ROOT, L"Installer\\UpgradeCodes\\11111111222233334444555555555555",
                       KEY_READ | KEY_WOW64_64KEY, &upgrade),
            ERROR_SUCCESS);
  RegValue value;
  EXPECT_EQ(regQueryValue(upgrade, packed, &value), ERROR_SUCCESS);
  EXPECT_EQ(regCloseKey(upgrade), ERROR_SUCCESS);
  InstalledProduct malformed;
  malformed.code = L"{bad}";
  // A code that fails isProductCode is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(registerProduct(malformed), ERROR_INVALID_PARAMETER);
}

TEST_F(InstallerTest, StateFollowsTheRegistrationAndItsProductsKey) {
  // Before registration the code is well formed but unknown.
  EXPECT_EQ(msiQueryProductState(kCode), INSTALLSTATE_UNKNOWN);
  product_.state = INSTALLSTATE_ADVERTISED;
  ASSERT_EQ(registerProduct(product_), ERROR_SUCCESS);
  // The registered state is what the query reports, and a lowercase code finds the uppercase
  // registration.
  EXPECT_EQ(msiQueryProductState(L"{a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90}"), INSTALLSTATE_ADVERTISED);
  // A clean-up that removed the service's key leaves a product the service no longer knows.
  ASSERT_EQ(regDeleteKey(HKEY_CLASSES_ROOT, L"Installer\\Products\\4D3C2B1A6F5E817092A3B4C5D6E7F809", KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  // The state follows the Products key alone: the other registration keys are still present.
  EXPECT_EQ(msiQueryProductState(kCode), INSTALLSTATE_UNKNOWN);
  std::wstring value;
  std::uint32_t chars = 260;
  EXPECT_EQ(msiGetProductInfo(kCode, L"LocalPackage", &value, &chars), ERROR_UNKNOWN_PRODUCT);
}

TEST_F(InstallerTest, ProductInfoAnswersAsTheServiceDoes) {
  // 3 + 300 = 303 characters, more than the 260-character buffer used below.
  product_.properties[L"InstallLocation"] = L"C:\\" + std::wstring(300, L'x');
  ASSERT_EQ(registerProduct(product_), ERROR_SUCCESS);
  std::wstring value;
  std::uint32_t chars = 260;
  ASSERT_EQ(msiGetProductInfo(kCode, L"LocalPackage", &value, &chars), ERROR_SUCCESS);
  EXPECT_EQ(value, L"C:\\Windows\\Installer\\1a2b.msi");
  // chars comes back as the length without the terminating null: 29 for this path.
  EXPECT_EQ(chars, 29u);
  chars = 260;
  EXPECT_EQ(msiGetProductInfo(kCode, L"InstallLocation", &value, &chars), ERROR_MORE_DATA);
  // On ERROR_MORE_DATA, chars is the needed length without the null and value is left empty.
  EXPECT_EQ(chars, 303u);
  EXPECT_EQ(value, L"");
  chars = 260;
  EXPECT_EQ(msiGetProductInfo(kCode, L"NoSuchProperty", &value, &chars), ERROR_UNKNOWN_PROPERTY);
  // A well-formed code that was never registered.
  EXPECT_EQ(msiGetProductInfo(L"{00000000-0000-0000-0000-000000000000}", L"LocalPackage", &value, &chars),
            ERROR_UNKNOWN_PRODUCT);
  EXPECT_EQ(msiGetProductInfo(L"{bad}", L"LocalPackage", &value, &chars), ERROR_INVALID_PARAMETER);
}

TEST_F(InstallerTest, UserInterfaceSettingsReturnThePreviousOnes) {
  // Each call returns the level in force before it; NOCHANGE returns the current level without
  // changing it, so the FULL call after it still sees NONE.
  EXPECT_EQ(msiSetInternalUI(INSTALLUILEVEL_NONE), INSTALLUILEVEL_DEFAULT);
  EXPECT_EQ(msiSetInternalUI(INSTALLUILEVEL_NOCHANGE), INSTALLUILEVEL_NONE);
  EXPECT_EQ(msiSetInternalUI(INSTALLUILEVEL_FULL), INSTALLUILEVEL_NONE);
  Delivered delivered;
  // Each call returns the previous handler: none at first, then record.
  EXPECT_EQ(msiSetExternalUI(record, 0x7FDF, &delivered), nullptr);
  EXPECT_EQ(msiSetExternalUI(nullptr, 0, nullptr), &record);
}

TEST_F(InstallerTest, FailedUninstallSendsFilteredMessagesAndKeepsTheProduct) {
  // uninstallResult sets what the uninstall returns, here a failure.
  product_.uninstallResult = ERROR_INSTALL_FAILURE;
  ASSERT_EQ(registerProduct(product_), ERROR_SUCCESS);
  Delivered delivered;
  msiSetExternalUI(record, 0x7FDF, &delivered);
  EXPECT_EQ(msiConfigureProductEx(kCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""), ERROR_INSTALL_FAILURE);
  // Files-in-use (kind 5) is outside the filter; the message's low bits reach the handler.
  EXPECT_EQ(delivered.messages, (std::vector<std::pair<std::uint32_t, std::wstring>>{
                                    {INSTALLMESSAGE_ACTIONSTART, L"Removing files"},
                                    {INSTALLMESSAGE_ERROR | 0x30, L"Could not stop a service"}}));
  // After the failure the product is still registered as installed and its files remain.
  EXPECT_EQ(msiQueryProductState(kCode), INSTALLSTATE_DEFAULT);
  EXPECT_TRUE(image_.exists("C:\\Program Files (x86)\\Korvo\\Reader\\reader.exe"));
  const std::vector<machine::JournalEntry> journal = machine::readJournal();
  // The configure call writes one journal entry whose detail gives the code, then the level and
  // state as numbers (INSTALLLEVEL_DEFAULT as 0, INSTALLSTATE_ABSENT as 2), then the empty command
  // line.
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].kind, "installer");
  EXPECT_EQ(journal[0].detail, "configure {A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90} level 0 state 2 command line ");
}

TEST_F(InstallerTest, SuccessfulUninstallRemovesTheProductAndWhatItLists) {
  image_.file("C:\\Users\\Public\\keep.txt", "keep");
  // A link inside the product folder that points outside it; removing the folder must not follow
  // it.
  image_.link("C:\\Program Files (x86)\\Korvo\\Reader\\planted", "C:\\Users\\Public");
  ASSERT_EQ(registerProduct(product_), ERROR_SUCCESS);
  // Another product shares the upgrade code: the key stays with its value.
  InstalledProduct other;
  other.code = L"{99999999-8888-7777-6666-555555555555}";
  other.properties = {{L"UpgradeCode", kUpgrade}};
  ASSERT_EQ(registerProduct(other), ERROR_SUCCESS);
  EXPECT_EQ(msiConfigureProductEx(kCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""), ERROR_SUCCESS);
  EXPECT_EQ(msiQueryProductState(kCode), INSTALLSTATE_UNKNOWN);
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                                                 std::wstring(kCode)));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"Installer\\Features\\4D3C2B1A6F5E817092A3B4C5D6E7F809"));
  // The listed key is deleted but its parent is kept.
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Korvo\\Reader"));
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Korvo"));
  EXPECT_FALSE(image_.exists("C:\\Program Files (x86)\\Korvo\\Reader"));
  // The planted link went as a link, so the folder it led to keeps its file.
  EXPECT_EQ(image_.read("C:\\Users\\Public\\keep.txt"), "keep");
  RegKey upgrade = 0;
  ASSERT_EQ(regOpenKey(HKEY_CLASSES_ROOT, L"Installer\\UpgradeCodes\\11111111222233334444555555555555",
                       KEY_READ | KEY_WOW64_64KEY, &upgrade),
            ERROR_SUCCESS);
  RegKeyInfo info;
  ASSERT_EQ(regQueryInfoKey(upgrade, &info), ERROR_SUCCESS);
  // While shared, the upgrade key keeps only the other product's value.
  EXPECT_EQ(info.values, 1u);
  EXPECT_EQ(regCloseKey(upgrade), ERROR_SUCCESS);
  EXPECT_EQ(msiConfigureProductEx(other.code, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""), ERROR_SUCCESS);
  // Once its last product is gone, the upgrade key is deleted as well.
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"Installer\\UpgradeCodes\\11111111222233334444555555555555"));
  // A second uninstall finds no registration.
  EXPECT_EQ(msiConfigureProductEx(kCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""), ERROR_UNKNOWN_PRODUCT);
}

// A service that cannot remove everything the product lists reports a failed uninstall, so
// that a caller goes on to its own clean-up rather than taking the product for gone.
TEST_F(InstallerTest, AnUninstallThatLeavesSomethingBehindFails) {
  ASSERT_EQ(registerProduct(product_), ERROR_SUCCESS);
  // Adds a subkey under the product's key that the uninstall cannot delete, as the check below
  // confirms.
  testing_support::importRegText("[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Reader\\Pinned]\n!undeletable\n");
  EXPECT_EQ(msiConfigureProductEx(kCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""), ERROR_INSTALL_FAILURE);
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Korvo\\Reader\\Pinned"));
  // Files are still removed; the leftover key alone turns the result into ERROR_INSTALL_FAILURE.
  EXPECT_FALSE(image_.exists("C:\\Program Files (x86)\\Korvo\\Reader"));
}

TEST_F(InstallerTest, StandInPackages) {
  // ProductCode holds 400 'p' characters and the lines end in CRLF.
  image_.file("C:\\Temp\\big.msi", "MSI-STAND-IN 1\r\nProductCode=" + std::string(400, 'p') + "\r\nEmpty=\r\n");
  image_.file("C:\\Temp\\real.msi", "\xD0\xCF\x11\xE0 not a stand-in\n");
  MsiHandle package = 0;
  // The path differs from the planted one only in case and still opens.
  ASSERT_EQ(msiOpenPackageEx(L"c:\\temp\\BIG.msi", MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE, &package), ERROR_SUCCESS);
  std::wstring value;
  std::uint32_t chars = 0;
  // A zero-size buffer gets ERROR_MORE_DATA and the length without the null, 400; adding one for
  // the null lets the second call succeed.
  ASSERT_EQ(msiGetProperty(package, L"ProductCode", &value, &chars), ERROR_MORE_DATA);
  EXPECT_EQ(chars, 400u);
  chars += 1;
  ASSERT_EQ(msiGetProperty(package, L"ProductCode", &value, &chars), ERROR_SUCCESS);
  EXPECT_EQ(value, std::wstring(400, L'p'));
  chars = 10;
  // Property names match case-sensitively: "productcode" is not found, yet the call succeeds with
  // an empty value and chars set to 0.
  EXPECT_EQ(msiGetProperty(package, L"productcode", &value, &chars), ERROR_SUCCESS);
  EXPECT_EQ(value, L"");
  EXPECT_EQ(chars, 0u);
  EXPECT_EQ(msiCloseHandle(package), ERROR_SUCCESS);
  // A closed handle is refused by a second close and by any later query.
  EXPECT_EQ(msiCloseHandle(package), ERROR_INVALID_HANDLE);
  EXPECT_EQ(msiGetProperty(package, L"ProductCode", &value, &chars), ERROR_INVALID_HANDLE);
  // A file without the expected first line is refused as invalid; a missing file fails to open.
  EXPECT_EQ(msiOpenPackageEx(L"C:\\Temp\\real.msi", 0, &package), ERROR_INSTALL_PACKAGE_INVALID);
  EXPECT_EQ(msiOpenPackageEx(L"C:\\Temp\\missing.msi", 0, &package), ERROR_INSTALL_PACKAGE_OPEN_FAILED);
  // The failed opens leave package at 0.
  EXPECT_EQ(package, 0u);
}

}  // namespace
}  // namespace winplat
