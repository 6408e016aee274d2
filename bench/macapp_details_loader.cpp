// The details sheet's load for one oldest-generation installation of 75 to 300 payloads, in a
// vorn.db of 1,000 collections of 50 installed payloads (50,000 memberships) with an upgrade
// row for every twentieth payload: from starting the loader until its notification has been
// handled on the main thread. Every payload asks vorn.db for its collections once, and the
// upgrade pairs are read once for the whole load, so the time per payload should stay flat as
// the installation grows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/support/BenchmarkGoals.h"
#include "macapp/windows/KRVTInstallerDetailsLoader.h"
#include "platform/mac/ui/Application.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"

namespace {

constexpr long kMemberships = 50000;
constexpr int kCollectionSize = 50;
const std::string kInstaller = "/Library/Application Support/Korvo/Installers/Big";

void BM_LoadDetails(benchmark::State& state) {
  const int payloads = static_cast<int>(state.range(0));
  testing_support::ImageBuilder image;
  testing_support::addApplicationSupport(image);
  testing_support::generateCollectionDatabase(kMemberships, kCollectionSize);
  std::vector<testing_support::InstallerPayload> proxies;
  for (int i = 0; i < payloads; ++i) {
    const std::string folder = "p" + std::to_string(i);
    proxies.push_back({folder, testing_support::fixtureGuid('P', i), "Product " + std::to_string(i)});
  }
  testing_support::writeOldestInstaller(image, kInstaller, proxies, std::nullopt);
  const auto installer = KRVTInstaller::installerWithPathAndName(kInstaller + "/Setup.app", "Big",
                                                                 KRVTInstaller::Kind::Collection);
  std::size_t delivered = 0;
  const auto token = macplat::NotificationCenter::shared().addObserver(
      KRVTInstallerDetailsLoader::loadCompleteNotificationName(), installer.get(),
      [&](const macplat::Notification&) { ++delivered; });
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    KRVTInstallerDetailsLoader::loadDetailsForInstaller(installer);
    macplat::WorkerThread::waitForAll();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  macplat::NotificationCenter::shared().removeObserver(token);
  if (delivered != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a load posted nothing");
  state.counters["per_payload"] = benchmark::Counter(
      static_cast<double>(payloads), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_LoadDetails)->Arg(75)->Arg(150)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::growthGoal("per_payload, 300 payloads over 75 (flat)", "per_payload", "BM_LoadDetails/300",
                         "BM_LoadDetails/75", bench::Goal::Bound::AtMost, 2)});
}
