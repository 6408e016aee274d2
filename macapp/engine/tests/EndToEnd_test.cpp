// One installation of each generation on one image: discovery lists exactly them per edition
// group, and each listed entry's clean-up removes exactly its own installation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "macapp/engine/KRVTInstaller.h"
#include "macapp/engine/KRVTInstallersManager.h"
#include "macapp/engine/tests/EachGenerationDatabases.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"

namespace {

using Kind = KRVTInstaller::Kind;
using testing_support::ListedProduct;

// Builds one image holding an oldest-generation collection, a middle-generation suite and a
// newest-generation product, each with an application under its INSTALLDIR and a row in the
// bundled removal list, then checks the listings per group and runs each entry's clean-up in turn.
// After each clean-up only that generation's application is gone, and a final listing finds none
// of the three. namesOf and entryOfKind turn listed entries into names or pick one by kind.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<KRVTInstaller>>& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry->name());
  return names;
}

// Returns the first entry of the kind, or nullptr when the list holds none; the clean-up calls
// below dereference it directly.
std::shared_ptr<KRVTInstaller> entryOfKind(const std::vector<std::shared_ptr<KRVTInstaller>>& list, Kind kind) {
  for (const auto& entry : list) {
    if (entry->kind() == kind) return entry;
  }
  return nullptr;
}

TEST(EndToEndTest, DiscoveryListsEachGenerationAndEachEngineRemovesOnlyItsOwn) {
  testing_support::ImageBuilder image;
  image.addUser("alice", 501, 20).setConsoleUser("alice");
  testing_support::addApplicationSupport(image);
  macplat::resetEffectiveUser();
  // Each removal-list row pairs a name and version with the [INSTALLDIR]-based path of its
  // application, matching the databases written below.
  testing_support::MainBundleFixture bundle(
      image, testing_support::productRemovalListXml({{"Old Payload", "1.0", {"[INSTALLDIR]/Old.app"}, {}},
                                                     {"Korvo Tessera", "1.0", {"[INSTALLDIR]/Tessera.app"}, {}},
                                                     {"N", "1.2.3", {"[INSTALLDIR]/N.app"}, {}}}));

  // Oldest: a collection stored under the identifier of its installer folder's payloads.
  const std::string staging = "/private/tmp/staging";
  // A throwaway installer outside the Installers folder, used only to derive the collection
  // identifier from its payloads, so that the real folder and the database row share that id.
  testing_support::writeOldestInstaller(image, staging, {{"A", "{A}", "Old Suite"}}, "A");
  const std::optional<std::string> id = KRVTInstaller::collectionIDForPayloads(
      KRVTInstaller::installerWithPathAndName(staging + "/Setup.app", "", Kind::Unclassified)->payloads());
  ASSERT_TRUE(id);
  const std::string installers = "/Library/Application Support/Korvo/Installers/" + *id;
  // The real installer folder holds the same single payload A, with driver A naming "Old Suite";
  // that name replaces the database's "Old Database Name" in the listing.
  testing_support::writeOldestInstaller(image, installers, {{"A", "{A}", "Old Suite"}}, "A");
  {
    testing_support::VornFixture vorn;
    vorn.payload("{A}", "Old Payload", "1.0");
    vorn.collection(*id, "{A}");
    vorn.membership(*id, "{A}", 2);
    vorn.collectionData(*id, 5, "setupVersion", "2.0");
    vorn.collectionData(*id, 5, "productName", "Old Database Name");
    vorn.payloadData("{A}", 0, "INSTALLDIR", "/Applications/Old");
  }
  image.file("/Applications/Old/Old.app/x", "x");

  // Middle: a suite of one payload with DE version 6.0.
  engine_testing::writeMiddleGenerationDatabases();
  image.file("/Applications/Tessera/Tessera.app/x", "x");

  // Newest: one product.
  engine_testing::writeNewestGenerationDatabase();
  image.file("/Applications/Newest/N.app/x", "x");

  KRVTInstallersManager manager;
  krvt::RunLedger ledger;
  ::testing::internal::CaptureStderr();
  const auto all = manager.residentInstallers(ledger, "1.");
  // No desktop application or credential store is present, yet the host-file entry is listed.
  EXPECT_EQ(namesOf(all), (std::vector<std::string>{"Fix Host File", "Old Suite", "Tessera Suite", "N(1.2.3)"}));
  EXPECT_EQ(namesOf(manager.residentInstallers(ledger, "9.")), std::vector<std::string>{"Old Suite"});
  // The collection's setupVersion 2.0 puts it in 9. and leaves 10. empty.
  EXPECT_TRUE(manager.residentInstallers(ledger, "10.").empty());
  EXPECT_EQ(namesOf(manager.residentInstallers(ledger, "6.")), std::vector<std::string>{"Tessera Suite"});
  EXPECT_EQ(namesOf(manager.residentInstallers(ledger, "3.")), std::vector<std::string>{"N(1.2.3)"});

  const auto remaining = [&] {
    std::vector<bool> present;
    for (const char* app :
         {"/Applications/Old/Old.app", "/Applications/Tessera/Tessera.app", "/Applications/Newest/N.app"}) {
      present.push_back(image.exists(app));
    }
    return present;
  };
  // Cleaning the collection also removes its installer folder.
  EXPECT_TRUE(entryOfKind(all, Kind::Collection)->cleanFromVorn(ledger));
  EXPECT_EQ(remaining(), (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(image.exists(installers));
  EXPECT_TRUE(entryOfKind(all, Kind::MiddleGenerationProduct)->cleanFromPdb(ledger));
  EXPECT_EQ(remaining(), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(entryOfKind(all, Kind::NewestGenerationProduct)->cleanFromZTdb(ledger));
  EXPECT_EQ(remaining(), (std::vector<bool>{false, false, false}));
  // After the three clean-ups a new listing finds none of their entries.
  EXPECT_EQ(namesOf(manager.residentInstallers(ledger, "1.")), std::vector<std::string>{"Fix Host File"});
  ::testing::internal::GetCapturedStderr();
  // There is no fixture here, so the effective user is reset by hand.
  macplat::resetEffectiveUser();
}

}  // namespace
