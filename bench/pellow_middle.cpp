// Removing one middle-generation product end to end with the console cleaner: Brackle started
// as a child process for the order, then each payload's reference count, install state,
// listed content and rows.
//
//  - RemoveProduct/N: a generated suite of about N payloads (bases needing earlier bases,
//    three language packs per base, a patch for every fourth base, upgraded payloads) beside
//    as many payloads of other products. The time per payload should stay flat as N grows
//    from 250 to 2,000.
//  - RemoveProductInLargerDatabase/P: a suite of 400 payloads in a pdb.db padded to P
//    payloads with ten dependency rows each (1,000 to 3,000 payloads, 10,000 to 30,000 rows).
//    The reference counts are read once per product and kept in step, so the time per
//    payload should stay flat as the table grows.
//
// Each run works on a freshly generated image; only the removal is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/support/BenchmarkGoals.h"
#include "installdb/vorni/PdbInterface.h"
#include "installdb/vorni/UninstallOrder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"
#include "wincleaner/Pellow/middle/MiddleGeneration.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace {

using pellow_testing::kProgramFolder;
using pellow_testing::kVornFolder;

// The console cleaner's test machine, outside a test.
class Machine : public pellow_testing::PellowFixture {
 public:
  Machine() {
    image.setConfig("shell_folders", "csidl_43", pellow_testing::kCommonFiles);
    image.folder(kVornFolder);
    installBuilt("Brackle.exe");
    state.gLSInstallerType = "LS5";
  }
  ~Machine() override {
    state.pdb.reset();
    state.media.reset();
  }
  void TestBody() override {}
  using PellowFixture::image;
  using PellowFixture::state;
};

// Pads pdb.db with payloads of other products up to `payloads` payloads and ten times as many
// dependency rows: each padding payload requires the padding payloads just before it.
void padPayloadDatabase(int existingPayloads, long existingRows, int payloads) {
  testing_support::PdbFixture pdb(0, kVornFolder);
  const int padding = payloads - existingPayloads;
  const long rowsEach = (10L * payloads - existingRows + padding - 1) / padding;
  for (int index = 0; index < padding; ++index) {
    const std::string id = testing_support::fixtureGuid('W', index);
    pdb.payload(id, "Padding " + std::to_string(index));
    for (long link = 1; link <= rowsEach && link <= index; ++link) {
      pdb.dependency(id, testing_support::fixtureGuid('W', index - link), kDependencyRequired + static_cast<int>(link % 3));
    }
  }
}

// A removal list naming every payload of the databases by name, with one folder each.
void writeRemovalList(Machine& machine, const std::vector<std::string>& names) {
  std::vector<testing_support::ListedProduct> products;
  for (const std::string& name : names) {
    products.push_back({name, "1.0", {"[KorvoProgramFiles]/" + name}, {}});
    machine.image.file("C:\\Program Files (x86)\\Korvo\\" + name + "\\file.dll", name);
  }
  machine.image.file(std::string(kProgramFolder) + "\\Brindlow.xml", testing_support::productRemovalListXml(products));
}

std::vector<std::string> payloadNames() {
  std::vector<std::string> names;
  std::unique_ptr<pellow::Db> pdb = pellow::Db::openExisting(std::string(kVornFolder) + "\\pdb.db", pellow::InstallerDatabase::Pdb);
  for (const pellow::DbRow& row : pdb->allRows("SELECT productName FROM payloads")) names.push_back(row.at(0));
  return names;
}

// Removes the suite of `suitePayloads` payloads from a pdb.db of at least `tablePayloads`
// payloads.
void removeSuite(benchmark::State& state, int suitePayloads, int tablePayloads) {
  std::size_t orderSize = 0;
  for (auto _ : state) {
    Machine machine;
    const testing_support::GeneratedSuite suite =
        testing_support::generateUninstallSuite(suitePayloads, kVornFolder, VorniFlavour::Windows);
    const int generated = static_cast<int>(payloadNames().size());
    if (tablePayloads > generated) padPayloadDatabase(generated, suite.dependencyRows, tablePayloads);
    writeRemovalList(machine, payloadNames());
    {
      UninstallOrderBuilder builder(suite.productID, VorniFlavour::Windows, true);
      std::vector<OrderEntry> order;
      if (!builder.computeOrder(order)) {
        state.SkipWithError("the uninstall order was not computed");
        break;
      }
      orderSize = order.size();
    }
    pellow::RunState& run = machine.state;
    run.pdb = pellow::openDBAtPath(run, std::string(kVornFolder) + "\\pdb.db", pellow::InstallerDatabase::Pdb);
    run.media = pellow::openDBAtPath(run, std::string(kVornFolder) + "\\Media_db.db", pellow::InstallerDatabase::Media);
    const auto start = std::chrono::steady_clock::now();
    if (!pellow::RemoveLS5SessionFromDB(run, suite.productID, run.pdb.get(), run.media.get())) {
      state.SkipWithError("the product was not removed");
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (pellow::allLS5ProductsRemoved(run, run.pdb.get())) state.SkipWithError("the other products were removed");
  }
  state.counters["payloads"] = static_cast<double>(orderSize);
  state.counters["per_payload"] = benchmark::Counter(
      static_cast<double>(orderSize), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RemoveProduct(benchmark::State& state) { removeSuite(state, static_cast<int>(state.range(0)), 0); }

void BM_RemoveProductInLargerDatabase(benchmark::State& state) {
  removeSuite(state, 400, static_cast<int>(state.range(0)));
}

}  // namespace

BENCHMARK(BM_RemoveProduct)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

BENCHMARK(BM_RemoveProductInLargerDatabase)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::growthGoal("RemoveProduct per_payload, 2000 payloads over 250 (flat)", "per_payload",
                         "BM_RemoveProduct/2000", "BM_RemoveProduct/250", bench::Goal::Bound::AtMost, 2),
       bench::growthGoal("RemoveProductInLargerDatabase per_payload, 3000 over 1000 (flat)", "per_payload",
                         "BM_RemoveProductInLargerDatabase/3000", "BM_RemoveProductInLargerDatabase/1000",
                         bench::Goal::Bound::AtMost, 2)});
}
