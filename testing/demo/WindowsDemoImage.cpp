#include "testing/demo/WindowsDemoImage.h"

#include <stdexcept>
#include <string>

#include "installdb/VorniFlavour.h"
#include "platform/win/Installer.h"
#include "platform/win/Text.h"
#include "testing/InstallerDatabaseFixtures.h"
#include "testing/NuvDatabaseFixtures.h"
#include "testing/RegistryText.h"

namespace testing_support {
namespace {

constexpr char kProgramFiles[] = "C:\\Program Files (x86)";
constexpr char kCommonFiles[] = "C:\\Program Files (x86)\\Common Files";
constexpr char kVorn[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn";

constexpr char kHostsFile[] =
    "# Copyright (c) 1993-2009 Microsoft Corp.\r\n"
    "127.0.0.1       localhost\r\n"
    "::1             localhost\r\n"
    "127.0.0.1\tactivate.korvo.example\r\n"
    "0.0.0.0 licensing.korvo-services.example\r\n"
    "10.0.0.5\tbuildserver.local\r\n";

// The product's Windows Installer registration, which writes its Uninstall key (where a 32-bit
// installer's key lies) as the service does.
void registerWithWindows(const std::string& code, const std::string& name, const std::string& version,
                         const std::string& folder) {
  winplat::InstalledProduct product;
  product.code = winplat::utf8ToWide(code);
  product.properties[L"ProductName"] = winplat::utf8ToWide(name);
  product.properties[L"VersionString"] = winplat::utf8ToWide(version);
  product.properties[L"InstallLocation"] = winplat::utf8ToWide(folder);
  product.properties[L"Publisher"] = L"Korvo";
  if (winplat::registerProduct(product) != 0) throw std::runtime_error("cannot register " + code);
}

void machineSettings(ImageBuilder& image) {
  image.addUser("admin", 1001, 1001).setConsoleUser("admin");
  const char* const environment[][2] = {
      {"ProgramFiles", kProgramFiles},
      {"CommonProgramFiles", kCommonFiles},
      {"APPDATA", "C:\\Users\\admin\\AppData\\Roaming"},
      {"LOCALAPPDATA", "C:\\Users\\admin\\AppData\\Local"},
      {"USERPROFILE", "C:\\Users\\admin"},
      {"ALLUSERSPROFILE", "C:\\ProgramData"},
      {"PUBLIC", "C:\\Users\\Public"},
      {"ComSpec", "C:\\Windows\\System32\\cmd.exe"},
      {"TEMP", "C:\\Users\\admin\\AppData\\Local\\Temp"},
      {"TMP", "C:\\Users\\admin\\AppData\\Local\\Temp"},
      {"WINDIR", "C:\\Windows"},
      {"USERDOMAIN", "DEMO-PC"},
      {"USERNAME", "admin"},
  };
  for (const auto& [name, value] : environment) image.setConfig("environment", name, value);
  const char* const shellFolders[][2] = {
      {"csidl_43", kCommonFiles},
      {"csidl_44", kCommonFiles},
      {"csidl_38", kProgramFiles},
      {"csidl_35", "C:\\ProgramData"},
      {"csidl_23", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
      {"csidl_37", "C:\\Windows\\System32"},
      {"csidl_40", "C:\\Users\\admin"},
      {"csidl_26", "C:\\Users\\admin\\AppData\\Roaming"},
      {"csidl_28", "C:\\Users\\admin\\AppData\\Local"},
      {"csidl_46", "C:\\Users\\Public\\Documents"},
  };
  for (const auto& [name, value] : shellFolders) image.setConfig("shell_folders", name, value);
  image.folder("C:\\Users\\admin\\AppData\\Local\\Temp")
      .folder("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs")
      .file("C:\\Windows\\System32\\drivers\\etc\\hosts", kHostsFile);
}

// The oldest generation: one installation session in vorn.db with two payloads, the product
// named as the product removal list names it, with the folders and key that entry lists.
void oldestGeneration(ImageBuilder& image) {
  const std::string session = fixtureGuid('S', 1);
  const std::string driver = fixtureGuid('P', 1);
  const std::string shared = fixtureGuid('P', 2);
  const std::string code = "{4C5E0D10-0000-4000-8000-000000000C54}";
  const std::string folder = std::string(kProgramFiles) + "\\Korvo\\Korvo Quillmark CS4";
  {
    VornFixture vorn(1, kVorn);
    vorn.payload(driver, "Korvo Quillmark CS4", "11.0");
    vorn.payload(shared, "Korvo Shared Colour Engine CS4", "4.0");
    vorn.collection(session, driver);
    vorn.membership(session, driver, 2);
    vorn.membership(session, shared, 2);
    vorn.collectionData(session, 0, "productName", "Korvo Quillmark CS4");
    vorn.collectionData(session, 5, "ProductCode", code);
    vorn.payloadData(driver, 0, "INSTALLDIR", folder);
    vorn.payloadData(driver, 5, "ProductCode", code);
    vorn.commit();
  }
  image.file(folder + "\\Quillmark.exe", "LS4 program\n")
      .file(folder + "\\Plug-ins\\Filters.dll", "LS4 plug-in\n")
      .file(std::string(kCommonFiles) + "\\Korvo\\Quillmark\\4.0\\Presets.dat", "presets\n")
      .file("C:\\ProgramData\\Korvo\\Quillmark\\4.0\\Settings.xml", "<settings/>\n")
      .file("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Korvo Quillmark CS4.lnk", "shortcut\n")
      .file(std::string(kCommonFiles) + "\\Korvo\\Installers\\" + session + "\\install.log", "session log\n");
  // Where a 32-bit program's view of HKLM\SOFTWARE lies.
  importRegText("[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Quillmark\\11.0]\n\"InstallPath\"=\"C:\\\\Program Files "
                "(x86)\\\\Korvo\\\\Korvo Quillmark CS4\"\n");
  registerWithWindows(code, "Korvo Quillmark CS4", "11.0", folder);
}

// The middle generation: one product of each of two bands in pdb.db and Media_db.db.
void middleGeneration(ImageBuilder& image) {
  struct Product {
    char kind;
    const char* name;
    const char* deVersion;
    const char* folderName;
    const char* code;
  };
  const Product products[] = {
      {'M', "Korvo Skyvault CS6", "6.0", "Skyvault CS6", "{4C5E0D10-0000-4000-8000-000000000C56}"},
      {'N', "Korvo Skyvault CC 2014", "8.0", "Skyvault CC 2014", "{4C5E0D10-0000-4000-8000-00000000C014}"},
  };
  MediaFixture media(1, kVorn, VorniFlavour::Windows);
  PdbFixture pdb(1, kVorn);
  for (const Product& product : products) {
    const std::string id = fixtureGuid(product.kind, 1);
    const std::string payload = fixtureGuid(product.kind, 2);
    const std::string folder = std::string(kProgramFiles) + "\\Korvo\\" + product.folderName;
    media.suite(id, product.name);
    media.payload(payload, std::string(product.name) + " Core");
    media.suitePayload(id, payload);
    media.payloadData(id, 0, "DEVersion", product.deVersion);
    pdb.payload(id, product.name, 2);
    pdb.payload(payload, std::string(product.name) + " Core", 2);
    pdb.dependency(id, payload, 1);
    pdb.payloadData(id, 0, "INSTALLDIR", folder);
    pdb.payloadData(payload, 0, "INSTALLDIR", folder);
    pdb.payloadData(payload, 0, "ProductCode", product.code);
    pdb.userAction(id);
    image.file(folder + "\\Skyvault.exe", std::string(product.name) + " program\n")
        .file(folder + "\\Required\\Resources.dat", "resources\n");
    registerWithWindows(product.code, product.name, product.deVersion, folder);
  }
  media.commit();
  pdb.commit();
}

// The newest generation: one product in ztnuv.db.
void newestGeneration(ImageBuilder& image) {
  const std::string folder = std::string(kProgramFiles) + "\\Korvo\\Korvo Skyvault 2020";
  const NuvProduct product{"KVSK", "21.0", "32Bit"};
  NuvDatabaseContent()
      .product(product)
      .meta(product, "Name", "Korvo Skyvault 2020")
      .meta(product, "InstallDir", folder)
      .meta(product, "BaseVersion", "21.0")
      .package(product, "SkyvaultCore", "21.0.1")
      .userAction(product, "Install", "2026-11-02T09:30:00")
      // The fixture writers split folders at "/" only.
      .write("C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db");
  image.file(folder + "\\Skyvault.exe", "newest program\n")
      .file(folder + "\\Locales\\en_US\\strings.dat", "strings\n")
      .file("C:\\Users\\admin\\AppData\\Roaming\\Korvo\\Skyvault\\21.0\\preferences.xml", "<prefs/>\n");
  registerWithWindows("{4C5E0D10-0000-4000-8000-00000000A020}", "Korvo Skyvault 2020", "21.0", folder);
}

}  // namespace

void makeWindowsDemoImage(ImageBuilder& image) {
  machineSettings(image);
  image.folder(kVorn);
  oldestGeneration(image);
  middleGeneration(image);
  newestGeneration(image);
}

}  // namespace testing_support
