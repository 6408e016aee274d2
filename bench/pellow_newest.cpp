// The console cleaner's newest-generation removal, over the real Ashcombe.dll on a Windows image.
//
//  - SilentRemoveAll/<products>: silentRemoveAllZT with "SV15" over a ztnuv.db of that many
//    top-level products, each listed in the product removal list with two files below its
//    install folder. Reports the time per product. Goal: per product at 5,000 at most twice
//    that at 500 (the product list is read once per run, not once per product or path).
//  - ProductWithManyFiles/<files>: RemoveZTSessionFromDB of one product whose entry lists that
//    many files below its install folder, in a database of 200 products. Reports the time per
//    listed file. Goal: per file at 5,000 at most twice that at 500.
//
// Each iteration is one run: a fresh copy of the database, a run state with its log, the session
// opened (not timed), the removal (timed), the session closed (not timed).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/support/BenchmarkGoals.h"
#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/win/Environment.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"
#include "wincleaner/Pellow/core/FolderTokens.h"
#include "wincleaner/Pellow/newest/NewestGeneration.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace {

using testing_support::NuvDatabaseContent;
using testing_support::NuvProduct;

constexpr char kDatabase[] = "C:/Program Files (x86)/Common Files/Korvo/vorn/ztnuv.db";
constexpr int kSmallDatabase = 200;

class Machine {
 public:
  Machine() {
    using namespace pellow_testing;
    const std::pair<const char*, const char*> environment[] = {
        {"TEMP", kTemp},           {"ProgramFiles", kProgramFiles}, {"CommonProgramFiles", kCommonFiles},
        {"APPDATA", kAppData},     {"LOCALAPPDATA", kLocalAppData}, {"ComSpec", kComSpec},
        {"ALLUSERSPROFILE", kAllUsersProfile}, {"PUBLIC", kPublic}, {"WINDIR", kWindows},
    };
    for (const auto& [name, value] : environment) image_.setConfig("environment", name, value);
    image_.setConfig("shell_folders", "csidl_44", kCommonFiles);
    image_.folder(kTemp).folder(kProgramFolder);
    std::ifstream in(std::string(KORVO_WINDOWS_DIR) + "/Ashcombe.dll", std::ios::binary);
    image_.file(std::string(kProgramFolder) + "\\Ashcombe.dll", std::string(std::istreambuf_iterator<char>(in), {}),
                0755);
    machine::reloadMachineConfig();
    winplat::resetEnvironmentValues();
  }

  // A database of `products` products named "Bench Tool", each installed in its own folder,
  // kept as a pristine copy and put in place for each run.
  void database(int products) {
    auto found = pristine_.find(products);
    if (found == pristine_.end()) {
      NuvDatabaseContent content;
      for (int i = 0; i < products; ++i) {
        const NuvProduct product{"P" + std::to_string(i), "1.0." + std::to_string(i), i % 2 ? "64Bit" : "32Bit"};
        content.product(product)
            .meta(product, "Name", i == 0 ? "Many Files Tool" : "Bench Tool")
            .meta(product, "InstallDir", "C:\\Bench\\P" + std::to_string(i))
            .meta(product, "BaseVersion", "1.0");
      }
      content.write(kDatabase);
      const std::string copy = "C:/Bench/pristine-" + std::to_string(products) + ".db";
      image_.folder("C:\\Bench");
      if (!machine::copyFile(kDatabase, copy, true)) std::fprintf(stderr, "%s\n", machine::lastError().c_str());
      found = pristine_.emplace(products, copy).first;
    }
    if (!machine::copyFile(found->second, kDatabase, true)) std::fprintf(stderr, "%s\n", machine::lastError().c_str());
  }

  // The removal list: "Bench Tool" (every version) with two files, "Many Files Tool" with
  // `manyFiles` files.
  void removalList(int manyFiles) {
    std::string text = "<?xml version=\"1.0\"?>\n<Products>\n<Product productName=\"Bench Tool\" version=\"\">"
                       "<Files><file>[INSTALLDIR]\\a.dll</file><file>[INSTALLDIR]\\b.dll</file></Files></Product>\n"
                       "<Product productName=\"Many Files Tool (32 Bit)\" version=\"\"><Files>";
    for (int i = 0; i < manyFiles; ++i) text += "<file>[INSTALLDIR]\\f" + std::to_string(i) + ".dll</file>";
    text += "</Files></Product>\n</Products>\n";
    image_.file(std::string(pellow_testing::kProgramFolder) + "\\Brindlow.xml", text);
  }

  // A run with the log open and the session created.
  std::unique_ptr<pellow::RunState> run() {
    auto state = std::make_unique<pellow::RunState>();
    state->gScriptdir = pellow_testing::kProgramFolder;
    state->gLanguage = "e";
    state->folders = pellow::computeFolderValues(*state);
    if (state->log.open(pellow_testing::kLogPath) != 0) throw std::runtime_error("the log cannot be opened");
    pellow::openNuvDb(*state);
    return state;
  }

 private:
  testing_support::ImageBuilder image_{testing_support::ImageBuilder::Os::Windows};
  std::map<int, std::string> pristine_;
};

Machine& machineImage() {
  static Machine instance;
  return instance;
}

void BM_SilentRemoveAll(benchmark::State& state) {
  const int products = static_cast<int>(state.range(0));
  machineImage().removalList(0);
  for (auto _ : state) {
    state.PauseTiming();
    machineImage().database(products);
    std::unique_ptr<pellow::RunState> run = machineImage().run();
    state.ResumeTiming();
    pellow::silentRemoveAllZT(*run, "SV15");
    state.PauseTiming();
    if (!pellow::allZTProductsRemoved(*run)) state.SkipWithError("products left");
    run.reset();
    state.ResumeTiming();
  }
  state.counters["per_product"] = benchmark::Counter(
      static_cast<double>(products), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ProductWithManyFiles(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  machineImage().removalList(files);
  for (auto _ : state) {
    state.PauseTiming();
    machineImage().database(kSmallDatabase);
    std::unique_ptr<pellow::RunState> run = machineImage().run();
    state.ResumeTiming();
    if (!pellow::RemoveZTSessionFromDB(*run, "P0", "Many Files Tool (32 Bit)(1.0.0)")) {
      state.SkipWithError("the product was not removed");
    }
    state.PauseTiming();
    pellow::closeNuvDb(*run);
    run.reset();
    state.ResumeTiming();
  }
  state.counters["per_file"] = benchmark::Counter(
      static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SilentRemoveAll)->Arg(500)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProductWithManyFiles)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::growthGoal("SilentRemoveAll per_product, 5000 products over 500", "per_product",
                         "BM_SilentRemoveAll/5000", "BM_SilentRemoveAll/500", bench::Goal::Bound::AtMost, 2),
       bench::growthGoal("ProductWithManyFiles per_file, 5000 files over 500", "per_file",
                         "BM_ProductWithManyFiles/5000", "BM_ProductWithManyFiles/500", bench::Goal::Bound::AtMost,
                         2)});
}
