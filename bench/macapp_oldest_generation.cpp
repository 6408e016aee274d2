// Removing one oldest-generation session end to end: a collection of 500 installed payloads
// (a tenth of them shared with the next collection) among 50 other collections of the same
// size, with an upgrade row for every twentieth payload. Each payload's removal looks its
// upgrades and its collection up again, so the time per payload should stay flat as the
// collection grows from 125 to 500 payloads. Each run works on a freshly generated image;
// only the engine call is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/support/BenchmarkGoals.h"
#include "macapp/engine/KRVTInstaller.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"
#include "testing/QuietStandardError.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"

namespace {

constexpr int kOtherCollections = 50;

void BM_RemoveOneSession(benchmark::State& state) {
  const int collectionSize = static_cast<int>(state.range(0));
  for (auto _ : state) {
    testing_support::ImageBuilder image;
    image.addUser("alice", 501, 20).setConsoleUser("alice");
    testing_support::addApplicationSupport(image);
    macplat::resetEffectiveUser();
    const testing_support::GeneratedCollections generated = testing_support::generateCollectionDatabase(
        static_cast<long>(collectionSize) * (kOtherCollections + 1), collectionSize);
    testing_support::QuietStandardError quiet;
    const auto start = std::chrono::steady_clock::now();
    krvt::RunLedger ledger;
    const bool removed = KRVTInstaller::cleanupLS3_LS4(ledger, generated.targetCollectionID, krvt::XmlRootNode());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!removed) state.SkipWithError("the session was not removed");
    macplat::resetEffectiveUser();
  }
  state.counters["per_payload"] = benchmark::Counter(
      static_cast<double>(collectionSize), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_RemoveOneSession)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::growthGoal("per_payload, 500 payloads over 125 (flat)", "per_payload", "BM_RemoveOneSession/500",
                         "BM_RemoveOneSession/125", bench::Goal::Bound::AtMost, 2)});
}
