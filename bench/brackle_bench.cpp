// The uninstall-order tool's work per run on a Windows image: one suite of 1,000 generated
// payloads (three language packs per base, a patch for every fourth base) beside a 50 MB
// "vorn.db".
//
//  - ReadOnlyOrder: the order as Brackle computes it, with read-only sessions.
//  - OrderWithBackup: the same computation with writing sessions, whose close copies
//    "vorn.db" to its backup: the difference is the cost of a per-run copy, which Brackle's
//    read-only sessions do not make.
//
// Each benchmark runs 40 orders (the console cleaner's runs of the tool for as many products).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/BenchmarkGoals.h"
#include "installdb/vorni/UninstallOrder.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"

namespace {

const char kVornFolder[] = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn";
constexpr int kRuns = 40;

struct Fixture {
  testing_support::ImageBuilder image{testing_support::ImageBuilder::Os::Windows};
  std::string productID;

  Fixture() {
    image.setConfig("shell_folders", "csidl_43", "C:\\Program Files (x86)\\Common Files");
    image.folder(kVornFolder);
    productID = testing_support::generateUninstallSuite(1000, kVornFolder, VorniFlavour::Windows).productID;
    testing_support::VornFixture vorn(2, kVornFolder);
    const std::string megabyte(1 << 20, 'v');
    for (int row = 0; row < 50; ++row) {
      const std::string id = testing_support::fixtureGuid('V', row);
      vorn.payload(id);
      vorn.payloadData(id, 0, "blob", megabyte);
    }
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void runOrders(benchmark::State& state, bool readOnly) {
  const std::string& productID = fixture().productID;
  std::size_t entries = 0;
  bool computed = true;
  for (auto _ : state) {
    for (int run = 0; run < kRuns && computed; ++run) {
      UninstallOrderBuilder builder(productID, VorniFlavour::Windows, readOnly);
      std::vector<OrderEntry> order;
      computed = builder.computeOrder(order);
      entries = order.size();
    }
    if (!computed) {
      state.SkipWithError("the uninstall order was not computed");
      break;
    }
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_ReadOnlyOrder(benchmark::State& state) { runOrders(state, true); }
void BM_OrderWithBackup(benchmark::State& state) { runOrders(state, false); }

BENCHMARK(BM_ReadOnlyOrder)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderWithBackup)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(argc, argv,
                             {bench::timeRatioGoal("time, read-only orders over orders with backup", "BM_ReadOnlyOrder",
                                                   "BM_OrderWithBackup", bench::Goal::Bound::None, 0)});
}
