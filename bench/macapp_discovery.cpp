// Discovery of the installations of edition group 1 on an image holding `n` installations: a
// third oldest-generation collections (each with an installer folder of two payload proxies
// and a setup configuration, whose names are read), a third middle-generation products of
// pdb.db with their DE versions in Media_db.db, the rest newest-generation products of
// ztnuv.db, plus the desktop application, the credential store and the host-file entry. The
// bundle carries a removal list of 340 products, parsed once and shared by every entry.
//
// "First listing" lists with a new manager each time (every entry made and named anew);
// "Refresh" lists again with the same manager (entries taken from its cache). Each reports the
// time per listed entry, which should stay flat as `n` grows from 25 to 200.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/BenchmarkGoals.h"
#include "macapp/engine/KRVTInstallersManager.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"
#include "testing/QuietStandardError.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

constexpr int kListedProducts = 340;
constexpr int kLeavesPerProduct = 10;

std::string numbered(const char* prefix, int i) { return prefix + std::to_string(1000 + i); }

std::string removalList() {
  std::vector<testing_support::ListedProduct> products;
  for (int p = 0; p < kListedProducts; ++p) {
    testing_support::ListedProduct product{numbered("Product ", p), "1.0", {}, {}};
    for (int leaf = 0; leaf < kLeavesPerProduct; ++leaf) {
      product.folders.push_back("[INSTALLDIR]/Folder " + std::to_string(leaf));
      product.files.push_back("[KorvoCommon]/Files/" + numbered("f", p) + "_" + std::to_string(leaf));
    }
    products.push_back(std::move(product));
  }
  return testing_support::productRemovalListXml(products);
}

class DiscoveryImage {
 public:
  explicit DiscoveryImage(int installations) {
    image_.addUser("alice", 501, 20).setConsoleUser("alice");
    testing_support::addApplicationSupport(image_);
    macplat::resetEffectiveUser();
    image_.folder("/Applications/Utilities/Korvo Skyvault");
    image_.file("/Users/alice/Library/Application Support/Korvo/VESK/ruz.db", "credentials");
    const int collections = installations / 3;
    const int middle = installations / 3;
    const int newest = installations - collections - middle;
    {
      testing_support::VornFixture vorn;
      for (int i = 0; i < collections; ++i) {
        const std::string id = numbered("C", i), driver = numbered("{D", i) + "}", other = numbered("{O", i) + "}";
        vorn.payload(driver);
        vorn.collection(id, driver, 100 + i);
        vorn.membership(id, driver, 2);
        vorn.collectionData(id, 5, "setupVersion", "2.0");
        vorn.collectionData(id, 5, "productName", numbered("Collection ", i));
        testing_support::writeOldestInstaller(image_, "/Library/Application Support/Korvo/Installers/" + id,
                                              {{"Driver", driver, numbered("Driver ", i)}, {"Other", other, "Other"}},
                                              "Driver");
      }
    }
    {
      testing_support::MediaFixture media;
      testing_support::PdbFixture pdb;
      for (int i = 0; i < middle; ++i) {
        const std::string id = testing_support::fixtureGuid('P', i);
        media.suite(id);
        media.payloadData(id, 0, "DEVersion", i % 2 == 0 ? "6.0" : "5");
        pdb.payload(id, numbered("Suite ", i));
        pdb.userAction(id);
      }
    }
    testing_support::NuvDatabaseContent content;
    for (int i = 0; i < newest; ++i) {
      const testing_support::NuvProduct product{numbered("Z", i), "1.0." + std::to_string(i)};
      content.product(product).meta(product, "Name", numbered("Product ", i));
    }
    content.write();
  }
  ~DiscoveryImage() { macplat::resetEffectiveUser(); }

 private:
  testing_support::ImageBuilder image_;
  testing_support::MainBundleFixture bundle_{image_, removalList()};
};

void reportPerEntry(benchmark::State& state, std::size_t entries) {
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DiscoveryFirstListing(benchmark::State& state) {
  DiscoveryImage image(static_cast<int>(state.range(0)));
  testing_support::QuietStandardError quiet;
  std::size_t entries = 0;
  for (auto _ : state) {
    KRVTInstallersManager manager;
    krvt::RunLedger ledger;
    entries = manager.residentInstallers(ledger, "1.").size();
  }
  reportPerEntry(state, entries);
}

void BM_DiscoveryRefresh(benchmark::State& state) {
  DiscoveryImage image(static_cast<int>(state.range(0)));
  testing_support::QuietStandardError quiet;
  KRVTInstallersManager manager;
  // Each listing is a run of its own, as the window's refresh makes it.
  const auto listing = [&manager] {
    krvt::RunLedger ledger;
    return manager.residentInstallers(ledger, "1.").size();
  };
  std::size_t entries = listing();
  for (auto _ : state) entries = listing();
  reportPerEntry(state, entries);
}

}  // namespace

BENCHMARK(BM_DiscoveryFirstListing)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscoveryRefresh)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::growthGoal("DiscoveryFirstListing per_entry, 200 installations over 25 (flat)", "per_entry",
                         "BM_DiscoveryFirstListing/200", "BM_DiscoveryFirstListing/25", bench::Goal::Bound::AtMost, 2),
       bench::growthGoal("DiscoveryRefresh per_entry, 200 installations over 25 (flat)", "per_entry",
                         "BM_DiscoveryRefresh/200", "BM_DiscoveryRefresh/25", bench::Goal::Bound::AtMost, 2)});
}
