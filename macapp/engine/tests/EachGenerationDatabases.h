// The installer databases of a machine with one installation of each generation: the
// oldest-generation session {C1} with its payload "Old Payload" 1.0 (install folder
// /Applications/Old), the middle-generation product fixtureGuid('P', 1) "Tessera Suite" with its
// payload fixtureGuid('A', 1) "Korvo Tessera" (/Applications/Tessera), and the newest-generation
// product X 1.2.3 named "N" (/Applications/Newest). Written into the image of the current test.
#pragma once

#include <string>

#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace engine_testing {

// pdb.db and Media_db.db with the middle-generation product, of DE version 6.0.
inline void writeMiddleGenerationDatabases() {
  const std::string product = testing_support::fixtureGuid('P', 1);
  const std::string payload = testing_support::fixtureGuid('A', 1);
  testing_support::MediaFixture media;
  media.suite(product);
  media.payload(payload);
  media.suitePayload(product, payload);
  media.payloadData(product, 0, "DEVersion", "6.0");
  testing_support::PdbFixture pdb;
  pdb.payload(product, "Tessera Suite");
  pdb.payload(payload, "Korvo Tessera");
  pdb.payloadData(payload, 0, "INSTALLDIR", "/Applications/Tessera");
  pdb.userAction(product);
}

// ztnuv.db with the newest-generation product.
inline void writeNewestGenerationDatabase() {
  const testing_support::NuvProduct newest{"X", "1.2.3"};
  testing_support::NuvDatabaseContent()
      .product(newest)
      .meta(newest, "Name", "N")
      .meta(newest, "InstallDir", "/Applications/Newest")
      .write();
}

inline void writeEachGenerationsDatabases() {
  {
    testing_support::VornFixture vorn;
    vorn.payload("{P1}", "Old Payload", "1.0");
    vorn.collection("{C1}", "{P1}");
    vorn.membership("{C1}", "{P1}", 2);
    vorn.collectionData("{C1}", 5, "setupVersion", "2.0");
    vorn.collectionData("{C1}", 5, "productName", "Old Suite");
    vorn.payloadData("{P1}", 0, "INSTALLDIR", "/Applications/Old");
  }
  writeMiddleGenerationDatabases();
  writeNewestGenerationDatabase();
}

}  // namespace engine_testing
