// The installer databases of a Windows machine with one installation of each generation: the
// oldest-generation session {C1} of "Old Suite" 3.0 (setup version 2.0) with its driver
// payload, the middle-generation suite "Five Suite" with its payload "Five Payload" (installed
// by the user), and the newest-generation product TOOL 19.0.0 named "Tool". Written into the
// image of the current test; a test adds rows of its own through the callbacks, which run
// before each database is committed.
#pragma once

#include <functional>
#include <string>

#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace front_testing::each_generation {

inline const std::string kOldDriver = "{A0000000-0000-0000-0000-000000000001}";
inline const std::string kSuite = "{B0000000-0000-0000-0000-000000000001}";
inline const std::string kSuitePayload = "{B0000000-0000-0000-0000-000000000002}";
inline const testing_support::NuvProduct kTool{"TOOL", "19.0.0", "64Bit"};
inline const std::string kZtnuv = std::string(pellow_testing::kVornFolder) + "\\ztnuv.db";

inline void write(const std::function<void(testing_support::VornFixture&)>& moreOldest = {},
                  const std::function<void(testing_support::MediaFixture&, testing_support::PdbFixture&)>&
                      moreMiddle = {}) {
  {
    testing_support::VornFixture vorn(2, pellow_testing::kVornFolder);
    vorn.payload(kOldDriver, "Old Suite", "3.0");
    vorn.collection("{C1}", kOldDriver);
    vorn.membership("{C1}", kOldDriver, 2);
    vorn.collectionData("{C1}", 0, "productName", "Old Suite");
    vorn.collectionData("{C1}", 0, "setupVersion", "2.0");
    if (moreOldest) moreOldest(vorn);
  }
  {
    testing_support::MediaFixture media(1, pellow_testing::kVornFolder, VorniFlavour::Windows);
    testing_support::PdbFixture pdb(1, pellow_testing::kVornFolder);
    media.suite(kSuite, "Five Suite");
    media.payload(kSuitePayload, "Five Payload");
    media.suitePayload(kSuite, kSuitePayload);
    pdb.payload(kSuite, "Five Suite");
    pdb.payload(kSuitePayload, "Five Payload");
    pdb.userAction(kSuite);
    if (moreMiddle) moreMiddle(media, pdb);
  }
  testing_support::NuvDatabaseContent().product(kTool).meta(kTool, "Name", "Tool").write(kZtnuv);
}

}  // namespace front_testing::each_generation
