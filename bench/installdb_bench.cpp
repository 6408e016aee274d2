// The older installer generations' databases on generated machines:
//
//  - ComputeOrder: the uninstall order of one middle-generation suite of 500, 2,000 and 8,000
//    payloads (three language packs per base payload, a patch for every fourth base,
//    requirement chains of up to six levels, a tenth of the bases replaced by upgrades, and
//    as many payloads of other products on the machine). Reports the time per payload.
//  - RemoveCollection: the database side of removing one oldest-generation installation, as
//    the macOS cleanup engine does it (each installed payload's look-ups, its removal from the
//    collection, then the collection), for collections of 100, 300 and 1,000 payloads in
//    "vorn.db" files of 4,000, 12,000 and 40,000 memberships (and 100 of 40,000, which shows
//    how the cost follows the file's size). Reports the time per payload removed. The
//    session builds its look-up indexes over the whole file once, at its first change, and
//    drops them before it commits; that build is part of each run, spread over the
//    collection's payloads.
//
// Goal: time per payload at the largest size at most twice that at the smallest; peak memory
// growing at most linearly. Each benchmark reports "peak_rss_kb": how far the resident set
// grew during one more run.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/BenchmarkGoals.h"
#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/UninstallOrder.h"
#include "installdb/vorni/VornInterface.h"
#include "installdb/vorni/VornOperations.h"
#include "installdb/vorni/VorniDataStore.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "testing/ImageBuilder.h"
#include "testing/PeakMemory.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"

namespace {

using testing_support::kMediaDatabase;
using testing_support::kPdbDatabase;
using testing_support::kVornDatabase;

struct Fixture {
  testing_support::ImageBuilder image;
  std::map<std::string, std::string> pristineCopies;

  // Puts the generated files `names` of the shape `key` in place, generating them the first
  // time with `generate` and keeping a copy of each.
  void install(const std::string& key, const std::vector<std::string>& paths, const std::function<void()>& generate) {
    if (pristineCopies.count(key) == 0) {
      for (const std::string& path : paths) {
        if (!machine::removeTree(path)) std::fprintf(stderr, "%s\n", machine::lastError().c_str());
      }
      generate();
      for (const std::string& path : paths) {
        const std::string copy = "/Users/Shared/" + key + "-" + path.substr(path.rfind('/') + 1);
        if (!machine::copyFile(path, copy, true)) std::fprintf(stderr, "%s\n", machine::lastError().c_str());
        pristineCopies[key + path] = copy;
      }
      pristineCopies[key] = key;
    }
    for (const std::string& path : paths) {
      if (!machine::copyFile(pristineCopies[key + path], path, true)) {
        std::fprintf(stderr, "%s\n", machine::lastError().c_str());
      }
    }
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

using testing_support::peakGrowthKilobytes;

void BM_ComputeOrder(benchmark::State& state) {
  const int payloads = static_cast<int>(state.range(0));
  testing_support::GeneratedSuite suite;
  fixture().install("suite" + std::to_string(payloads), {kMediaDatabase, kPdbDatabase},
                    [&] { testing_support::generateUninstallSuite(payloads); });
  suite.productID = testing_support::fixtureGuid('S', payloads);
  std::size_t entries = 0;
  int status = -1;
  bool computed = true;
  const auto computeOnce = [&] {
    UninstallOrderBuilder builder(suite.productID);
    std::vector<OrderEntry> order;
    computed = builder.computeOrder(order) && computed;
    entries = order.size();
    status = builder.status();
  };
  for (auto _ : state) computeOnce();
  if (!computed) state.SkipWithError("the uninstall order was not computed");
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["status"] = status;
  state.counters["per_payload"] = benchmark::Counter(
      static_cast<double>(payloads), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["peak_rss_kb"] = static_cast<double>(peakGrowthKilobytes(computeOnce));
}

struct RemovalOutcome {
  int removed = 0;
  int refused = 0;
  bool collectionRemoved = false;
};

// The database steps of removing one oldest-generation installation, in the cleanup engine's
// order.
RemovalOutcome removeInstallation(const std::string& collectionID) {
  RemovalOutcome outcome;
  VorniSession* session = nullptr;
  if (vornOpenSessionNoCreate(&session) != kVorniOK) return outcome;
  char** payloads = nullptr;
  if (vornGetCollectionPayloads(session, kPayloadInstalled, collectionID.c_str(), &payloads) != kVorniOK) {
    (void)vornCloseSession(session);  // nothing was changed, so nothing is lost
    return outcome;
  }
  for (char** payload = payloads; *payload != nullptr; ++payload) {
    // The engine's reads, timed for what they cost; their values are not used here, and the
    // removal below shows whether the database answers.
    char* value = nullptr;
    (void)session->store->querySingle(
        &value, "SELECT tsInstalled FROM zelp_collection_payload WHERE collectionID = '%q' AND payloadID = '%q'",
        collectionID.c_str(), *payload);
    if (vornGetPayloadData(session, *payload, 0, "INSTALLDIR", &value) == kVorniNotFound) {
      (void)vornGetPayloadData(session, *payload, 5, "INSTALLDIR", &value);
    }
    (void)session->store->querySingle(&value, "SELECT productName FROM zelp_payload WHERE payloadID = '%q'", *payload);
    (void)session->store->querySingle(&value, "SELECT version FROM zelp_payload WHERE payloadID = '%q'", *payload);
    VornOperationResult result;
    if (processVornOperation(session, VornOperation(collectionID, *payload, kOperationRemove), &result) &&
        result.status == kVorniOK && vornRemovePayload(session, *payload) == kVorniOK) {
      ++outcome.removed;
    } else {
      ++outcome.refused;
    }
  }
  VornOperationResult result;
  outcome.collectionRemoved =
      processVornOperation(session, VornOperation(collectionID, kOperationRemove), &result) && result.status == kVorniOK;
  // The removals are committed by the close: one that fails has removed nothing.
  if (vornCloseSession(session) != kVorniOK) return RemovalOutcome{};
  return outcome;
}

void BM_RemoveCollection(benchmark::State& state) {
  const long memberships = state.range(0);
  const int collectionSize = static_cast<int>(state.range(1));
  testing_support::GeneratedCollections generated;
  const std::string key = "vorn" + std::to_string(memberships) + "-" + std::to_string(collectionSize);
  const auto install = [&] {
    fixture().install(key, {kVornDatabase},
                      [&] { generated = testing_support::generateCollectionDatabase(memberships, collectionSize); });
  };
  install();
  const std::string target = testing_support::fixtureGuid('C', static_cast<int>(memberships / collectionSize) / 2);
  RemovalOutcome outcome;
  for (auto _ : state) {
    state.PauseTiming();
    install();
    state.ResumeTiming();
    outcome = removeInstallation(target);
  }
  state.counters["removed"] = outcome.removed;
  state.counters["refused"] = outcome.refused;
  state.counters["collection_removed"] = outcome.collectionRemoved ? 1 : 0;
  state.counters["per_payload"] = benchmark::Counter(
      static_cast<double>(collectionSize), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  install();
  state.counters["peak_rss_kb"] = static_cast<double>(peakGrowthKilobytes([&] { removeInstallation(target); }));
}

BENCHMARK(BM_ComputeOrder)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveCollection)
    ->Args({4000, 100})
    ->Args({12000, 300})
    ->Args({40000, 1000})
    ->Args({40000, 100})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::growthGoal("ComputeOrder per_payload, 8000 payloads over 500", "per_payload", "BM_ComputeOrder/8000",
                         "BM_ComputeOrder/500", bench::Goal::Bound::AtMost, 2),
       bench::growthGoal("ComputeOrder peak_rss_kb, 8000 payloads over 500 (linear)", "peak_rss_kb",
                         "BM_ComputeOrder/8000", "BM_ComputeOrder/500", bench::Goal::Bound::AtMost, 16),
       bench::growthGoal("RemoveCollection per_payload, 1000 of 40000 over 100 of 4000", "per_payload",
                         "BM_RemoveCollection/40000/1000", "BM_RemoveCollection/4000/100", bench::Goal::Bound::AtMost,
                         2),
       bench::growthGoal("RemoveCollection peak_rss_kb, 1000 of 40000 over 100 of 4000 (linear)", "peak_rss_kb",
                         "BM_RemoveCollection/40000/1000", "BM_RemoveCollection/4000/100", bench::Goal::Bound::AtMost,
                         10)});
}
