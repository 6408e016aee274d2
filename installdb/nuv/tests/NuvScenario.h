// The ztnuv.db content most tests of this folder start from:
//  - A 1.0, top-level, with two packages (meta and package references), meta "Name",
//    "BaseVersion" 0.9 (A 0.9 is a product row of its own) and user actions;
//  - B 1.0, referenced only by A, whose "LatestInstalledVersion" is 1.1 (B 1.1 has a package);
//  - S, referenced by A and by C; C top-level;
//  - M1 and M2, referencing each other;
//  - ARM, a product whose family text is neither "32Bit" nor "64Bit", referenced by A.
#pragma once

#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace nuv_scenario {

using testing_support::NuvProduct;

inline const NuvProduct kA{"PRODA", "1.0"};
inline const NuvProduct kABase{"PRODA", "0.9"};
inline const NuvProduct kB{"PRODB", "1.0"};
inline const NuvProduct kBLatest{"PRODB", "1.1"};
inline const NuvProduct kS{"SHARED", "5.0", "32Bit"};
inline const NuvProduct kC{"PRODC", "2.0"};
inline const NuvProduct kM1{"MUTUAL1", "1.0"};
inline const NuvProduct kM2{"MUTUAL2", "1.0"};
inline const NuvProduct kArm{"ARMPROD", "1.0", "ARM"};

[[nodiscard]] inline testing_support::NuvDatabaseContent mainScenario() {
  testing_support::NuvDatabaseContent content;
  content.product(kA, "Installed")
      .product(kABase)
      .product(kB)
      .product(kBLatest)
      .product(kS)
      .product(kC, "Updated")
      .product(kM1)
      .product(kM2)
      .product(kArm);
  content.meta(kA, "Name", "Product A")
      .meta(kA, "BaseVersion", "0.9")
      .meta(kA, "InstallLang", "")
      .meta(kABase, "Name", "Product A base")
      .meta(kB, "LatestInstalledVersion", "1.1")
      .meta(kBLatest, "Name", "Product B")
      .meta(kS, "Name", "Shared")
      .meta(kC, "Name", "Product C");
  content.package(kA, "core", "1.0")
      .packageMeta(kA, "core", "1.0", "Size", "10")
      .packageReference("core", "1.0", kA, "Owner")
      .package(kA, "help", "1.0")
      .packageMeta(kA, "help", "1.0", "Size", "20")
      .package(kBLatest, "engine", "1.1")
      .package(kS, "shared", "5.0")
      .package(kC, "core", "2.0");
  content.reference(kB, kA)
      .reference(kS, kA)
      .reference(kArm, kA)
      .reference(kS, kC)
      .reference(kM1, kM2)
      .reference(kM2, kM1);
  content.userAction(kA, "Install", "2024-01-01T10:00:00")
      .userAction(kC, "Install", "2024-02-01T10:00:00");
  return content;
}

}  // namespace nuv_scenario
