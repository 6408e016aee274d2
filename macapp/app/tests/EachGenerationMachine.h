// The machine of the application's whole-run tests: one installation of each generation with
// the files its installers leave, under the shipped removal list (see
// macapp/engine/tests/EachGenerationDatabases.h for the databases), and, when asked, the
// application manager with its own database. With the paths that stand for each generation
// being empty, and a look at what is at a set of paths.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "macapp/engine/tests/EachGenerationDatabases.h"
#include "testing/DamagedDatabase.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/installdb/SpoiledDatabase.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace app_testing {

inline bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline const std::string kKorvo = testing_support::kKorvoRoot;
inline const std::string kNewestDatabase = kKorvo + "/vorn/ztnuv.db";
inline const std::string kSessionFolderFile = kKorvo + "/Installers/{C1}/Setup.app/Contents/x";
// The oldest generation's installer files, as the shipped list's ("LSInstaller", "LS3_LS4") names them.
inline const std::vector<std::string> kOldestInstallerFiles = {kKorvo + "/Installers/Setup.log",
                                                               kKorvo + "/Installers/Setup Framework/framework.bin"};
// The middle generations' installer files and the updater inventory, as the shipped list's
// ("LSInstaller", "LS5_LS6_...") entries name them, with the middle product's uninstaller.
inline const std::vector<std::string> kMiddleInstallerFiles = {
    kKorvo + "/Setup Engine/engine.bin", kKorvo + "/YAVUpdaterInventory/1.0/Loomset-5.0/inventory.xml",
    kKorvo + "/Uninstall/" + testing_support::fixtureGuid('P', 1) + ".app/x"};
// The newest generation's uninstaller.
inline const std::string kNewestUninstaller = kKorvo + "/Uninstall/X_1_2_3.app/x";
// The application manager: its folder (which the shipped list's ("Korvo Application Manager",
// "SVM_COMPLETE") names) and its own database in it.
inline const std::string kManagerFile = "/Applications/Utilities/Korvo Application Manager/SVM/x";
inline const std::string kManagerDatabase = "/Applications/Utilities/Korvo Application Manager/nuv.db";

// One oldest-generation session, one middle-generation product and one newest-generation
// product, each with the files its installers leave.
inline void installEachGeneration(testing_support::ImageBuilder& image) {
  engine_testing::writeEachGenerationsDatabases();
  image.file("/Applications/Newest/N.app/x", "x").file(kSessionFolderFile, "session");
  for (const std::string& file : kOldestInstallerFiles) image.file(file, file);
  for (const std::string& file : kMiddleInstallerFiles) image.file(file, file);
  image.file(kNewestUninstaller, "uninstaller");
}

// The application manager, with its own package's rows and another package's in its database.
inline void installApplicationManager(testing_support::ImageBuilder& image) {
  image.file(kManagerFile, "manager");
  testing_support::executeOnNuvDatabase(
      kManagerDatabase, {"CREATE TABLE package_installation_info(packageid TEXT, name TEXT)",
                         "CREATE TABLE package_upgrade_info(packageid TEXT)",
                         "CREATE TABLE applet_registration_info(name TEXT)", "CREATE TABLE journal(pkg_name TEXT)",
                         "INSERT INTO package_installation_info VALUES('p1','SVM'),('p2','Other')",
                         "INSERT INTO package_upgrade_info VALUES('p1'),('p2')",
                         "INSERT INTO applet_registration_info VALUES('SVM'),('Other')",
                         "INSERT INTO journal VALUES('SVM'),('Other')"});
}

// What is at each path: a file's bytes, or what else is there ("<folder>", "<link to ...>"),
// or nothing.
inline std::map<std::string, std::optional<std::string>> snapshot(const testing_support::ImageBuilder& image,
                                                                  const std::vector<std::string>& paths) {
  std::map<std::string, std::optional<std::string>> state;
  for (const std::string& path : paths) {
    const std::filesystem::path host = image.host(path);
    const std::filesystem::file_status status = std::filesystem::symlink_status(host);
    if (std::filesystem::is_symlink(status)) {
      state[path] = "<link to " + std::filesystem::read_symlink(host).string() + ">";
    } else if (std::filesystem::is_directory(status)) {
      state[path] = "<folder>";
    } else if (std::filesystem::exists(status)) {
      state[path] = testing_support::hostFileBytes(host.string());
    } else {
      state[path] = std::nullopt;
    }
  }
  return state;
}

// The forms of a database that is there and cannot be used.
enum class SpoiledForm {
  Empty,     // an empty file
  Foreign,   // a SQLite file with one table of its own
  CutShort,  // the first half of its bytes
  Folder,    // a folder at its name
  Link,      // a link at its name to the database moved elsewhere
  Held,      // held by another process's exclusive transaction
};

// Gives the database at a machine path its form (Held is taken by the test once the image is
// read).
inline void spoil(SpoiledForm form, testing_support::ImageBuilder& image, const std::string& path) {
  switch (form) {
    case SpoiledForm::Empty: image.file(path, ""); return;
    case SpoiledForm::Foreign: testing_support::replaceByForeignDatabase(image, path); return;
    case SpoiledForm::CutShort: testing_support::damageDatabase(image, path, testing_support::Damage::Truncated); return;
    case SpoiledForm::Folder: testing_support::replaceByFolder(image, path); return;
    case SpoiledForm::Link: {
      const std::string target = "/private/tmp/" + std::filesystem::path(path).filename().string();
      std::filesystem::rename(image.host(path), image.host(target));
      image.link(path, target);
      return;
    }
    case SpoiledForm::Held: return;
  }
}

}  // namespace app_testing
