/*
 * Times the Wendle repairs as the data grows: a folder repair over trees of 2,000 and 20,000
 * files, and a key repair of 1,000 keys drawn from sets of 10,000 and 100,000. One Windows image
 * holds every tree and key set and is built on first call. Each benchmark calls image() before its
 * loop so that the build is not timed. Counters turn the time into microseconds per item or per
 * key, and main bounds the larger run of each against the smaller at 2.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/BenchmarkGoals.h"
#include "platform/win/Registry.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"
#include "wintools/Wendle/Wendle.h"

namespace {

using namespace winplat;

constexpr int kFilesPerFolder = 20;
constexpr int kFileCounts[] = {2000, 20000};
constexpr int kKeyCounts[] = {10000, 100000};

std::string treeOf(int files) { return "C:\\Bench\\Tree" + std::to_string(files); }
std::wstring keysOf(int keys) { return L"Bench.Keys" + std::to_wstring(keys); }
std::wstring keyName(int keys, int index) { return keysOf(keys) + L"\\Class" + std::to_wstring(index); }

// One image for the whole run, with a tree per file count and a key set per key count.
testing_support::ImageBuilder& image() {
  static std::unique_ptr<testing_support::ImageBuilder> built = [] {
    auto builder = std::make_unique<testing_support::ImageBuilder>(testing_support::ImageBuilder::Os::Windows);
    for (int files : kFileCounts) {
      for (int index = 0; index < files; ++index) {
        // Twenty files per folder: index 45 of the 2,000 tree is
        // "C:\Bench\Tree2000\Folder2\file45.dll", with content "x".
        builder->file(treeOf(files) + "\\Folder" + std::to_string(index / kFilesPerFolder) + "\\file" +
                          std::to_string(index) + ".dll",
                      "x");
      }
    }
    for (int keys : kKeyCounts) {
      for (int index = 0; index < keys; ++index) {
        RegKey key = 0;
        // For example keyName(10000, 7) is "Bench.Keys10000\Class7" under HKEY_CLASSES_ROOT; any
        // failure aborts the run, since the benchmarks need the full set.
        if (regCreateKey(HKEY_CLASSES_ROOT, keyName(keys, index), KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) std::abort();
        if (regCloseKey(key) != ERROR_SUCCESS) std::abort();
      }
    }
    return builder;
  }();
  return *built;
}

void BM_FolderRepair(benchmark::State& state) {
  image();
  const int files = static_cast<int>(state.range(0));
  const std::string tree = treeOf(files);
  for (auto _ : state) {
    if (wendle::repairFolder(std::wstring(tree.begin(), tree.end())) != ERROR_SUCCESS) {
      state.SkipWithError("the repair failed");
      break;
    }
  }
  // Files plus folders plus the tree itself: 2,000 files give 2,000 + 100 + 1 = 2,101 items, and
  // 20,000 files give 21,001.
  const int items = files + files / kFilesPerFolder + 1;
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["us_per_item"] =
      benchmark::Counter(static_cast<double>(items) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_FolderRepair)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

// "reg" on 1,000 keys spread over the whole set: the cost of one key as the registry grows.
void BM_KeyRepair(benchmark::State& state) {
  image();
  const int keys = static_cast<int>(state.range(0));
  constexpr int kRepaired = 1000;
  for (auto _ : state) {
    for (int step = 0; step < kRepaired; ++step) {
      // The stride is keys / 1,000: indexes 0, 10, …, 9,990 for 10,000 keys and 0, 100, …, 99,900
      // for 100,000, so the same number of keys is repaired at both sizes.
      if (wendle::repairKey(keyName(keys, step * (keys / kRepaired))) != ERROR_SUCCESS) {
        state.SkipWithError("the repair failed");
        // Returns rather than breaks, which leaves both loops and skips the counters.
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kRepaired);
  state.counters["us_per_key"] = benchmark::Counter(kRepaired * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeyRepair)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::growthGoal("FolderRepair us_per_item, 20000 files over 2000 (flat)", "us_per_item",
                         "BM_FolderRepair/20000", "BM_FolderRepair/2000", bench::Goal::Bound::AtMost, 2),
       bench::growthGoal("KeyRepair us_per_key, 100000 keys over 10000 (flat)", "us_per_key", "BM_KeyRepair/100000",
                         "BM_KeyRepair/10000", bench::Goal::Bound::AtMost, 2)});
}
