#include "testing/demo/WindowsDemoImage.h"

#include <stdexcept>
#include <string>

#include "installdb/vorni/VorniFlavour.h"
#include "platform/win/Installer.h"
#include "platform/win/Text.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "testing/fixtures/registry/RegistryText.h"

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
  // The console of a terminal that shows UTF-8, so that the Japanese dialogue prints as it reads.
  image.setConfig("machine", "console_codepage", "65001");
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
  const std::string folder = std::string(kProgramFiles) + "\\Korvo\\Korvo Quillmark LS4";
  {
    VornFixture vorn(1, kVorn);
    vorn.payload(driver, "Korvo Quillmark LS4", "11.0");
    vorn.payload(shared, "Korvo Shared Colour Engine LS4", "4.0");
    vorn.collection(session, driver);
    vorn.membership(session, driver, 2);
    vorn.membership(session, shared, 2);
    vorn.collectionData(session, 0, "productName", "Korvo Quillmark LS4");
    vorn.collectionData(session, 5, "ProductCode", code);
    vorn.payloadData(driver, 0, "INSTALLDIR", folder);
    vorn.payloadData(driver, 5, "ProductCode", code);
    vorn.commit();
  }
  image.file(folder + "\\Quillmark.exe", "LS4 program\n")
      .file(folder + "\\Plug-ins\\Filters.dll", "LS4 plug-in\n")
      .file(std::string(kCommonFiles) + "\\Korvo\\Quillmark\\4.0\\Presets.dat", "presets\n")
      .file("C:\\ProgramData\\Korvo\\Quillmark\\4.0\\Settings.xml", "<settings/>\n")
      .file("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Korvo Quillmark LS4.lnk", "shortcut\n")
      .file(std::string(kCommonFiles) + "\\Korvo\\Installers\\" + session + "\\install.log", "session log\n");
  // Where a 32-bit program's view of HKLM\SOFTWARE lies.
  importRegText("[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Quillmark\\11.0]\n\"InstallPath\"=\"C:\\\\Program Files "
                "(x86)\\\\Korvo\\\\Korvo Quillmark LS4\"\n");
  registerWithWindows(code, "Korvo Quillmark LS4", "11.0", folder);
}

// The middle generation: one suite product in pdb.db and Media_db.db with its core payload,
// named and installed as the product removal list names it, with the files and keys that entry
// lists and the payload's Uninstall key.
void middleGeneration(ImageBuilder& image) {
  const std::string id = fixtureGuid('M', 1);
  const std::string payload = fixtureGuid('M', 2);
  const std::string installDir = std::string(kProgramFiles) + "\\Korvo";
  const std::string folder = installDir + "\\Korvo Quillmark LS5";
  {
    MediaFixture media(1, kVorn, VorniFlavour::Windows);
    PdbFixture pdb(1, kVorn);
    media.suite(id, "Korvo Quillmark LS5");
    media.payload(payload, "Korvo Quillmark LS5");
    media.suitePayload(id, payload);
    pdb.payload(id, "Korvo Quillmark LS5", 2);
    pdb.payload(payload, "Korvo Quillmark LS5", 2);
    pdb.payloadData(payload, 0, "INSTALLDIR", installDir);
    pdb.userAction(id);
    // The fixture writers give version 1.0; the list names release 12.0.
    pdb.exec("UPDATE payloads SET version = '12.0'");
    media.exec("UPDATE Payloads SET payload_version = '12.0'");
    media.commit();
    pdb.commit();
  }
  image.file(folder + "\\Quillmark.exe", "LS5 program\n")
      .file(folder + "\\Plug-ins\\Filters.dll", "LS5 plug-in\n")
      .file(std::string(kCommonFiles) + "\\Korvo\\Quillmark\\5.0\\Presets.dat", "presets\n")
      .file("C:\\Users\\admin\\AppData\\Roaming\\Korvo\\Quillmark\\5.0\\Settings.xml", "<settings/>\n")
      .file(std::string(kCommonFiles) + "\\Korvo\\Setup Engine\\engine.dat", "installer engine\n");
  importRegText("[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Quillmark\\12.0]\n\"InstallPath\"=\"C:\\\\Program Files "
                "(x86)\\\\Korvo\\\\Korvo Quillmark LS5\"\n"
                "[HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                payload + "]\n\"DisplayName\"=\"Korvo Quillmark LS5\"\n");
}

// The newest generation: one 32-bit product in ztnuv.db, named as the product removal list
// names it, with the folders, shortcut and keys that entry lists and its Uninstall key (a
// 32-bit product's is named by its code, its version with "_" for ".", and "_32").
void newestGeneration(ImageBuilder& image) {
  const std::string folder = std::string(kProgramFiles) + "\\Korvo\\Korvo Quillmark (32 Bit)";
  const NuvProduct product{"KVQM", "19.0.2", "32Bit"};
  NuvDatabaseContent()
      .product(product)
      .meta(product, "Name", "Korvo Quillmark")
      .meta(product, "InstallDir", folder)
      .meta(product, "BaseVersion", "19.0")
      .package(product, "QuillmarkCore", "19.0.2")
      .userAction(product, "Install", "2026-11-02T09:30:00")
      // The fixture writers split folders at "/" only.
      .write("C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db");
  image.file(folder + "\\Quillmark.exe", "newest program\n")
      .file(folder + "\\Locales\\en_US\\strings.dat", "strings\n")
      .file(std::string(kCommonFiles) + "\\Korvo\\Quillmark\\19.0 (32 Bit)\\Presets.dat", "presets\n")
      .file("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Korvo Quillmark (32 Bit).lnk",
            "shortcut\n");
  importRegText("[HKLM\\SOFTWARE\\WOW6432Node\\Korvo\\Quillmark\\190.0]\n\"InstallPath\"=\"C:\\\\Program Files "
                "(x86)\\\\Korvo\\\\Korvo Quillmark (32 Bit)\"\n"
                "[HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KVQM_19_0_2_32]\n"
                "\"DisplayName\"=\"Korvo Quillmark (32 Bit)\"\n");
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
