/*
 * Times enumerating every sub-key of one registry key holding 1,000, 10,000 or 100,000 children,
 * all built once in a shared Windows image. Each iteration opens the parent, calls regEnumKey with
 * rising indexes until it stops succeeding, closes the key and checks the count. The ns_per_key
 * counter turns the time into nanoseconds per key, and main's goal bounds the 100,000 run against
 * the 1,000 run at 2.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/support/BenchmarkGoals.h"
#include "platform/win/Registry.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"

namespace {

using namespace winplat;

constexpr int kSizes[] = {1000, 10000, 100000};

std::wstring parentOf(int count) { return L"SYSTEM\\Bench\\Keys" + std::to_wstring(count); }

// One image for the whole run, with a parent key per size.
testing_support::ImageBuilder& image() {
  static std::unique_ptr<testing_support::ImageBuilder> built = [] {
    auto builder = std::make_unique<testing_support::ImageBuilder>(testing_support::ImageBuilder::Os::Windows);
    for (int count : kSizes) {
      RegKey parent = 0;
      if (regCreateKey(HKEY_LOCAL_MACHINE, parentOf(count), KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS) std::abort();
      for (int index = 0; index < count; ++index) {
        // Mixed case, so that the order is the registry's and not the bytes'.
        wchar_t name[32];
        // 7919 has no factor 2 or 5, so index to (index * 7919) % count is a permutation and every
        // number appears once; for count 1,000, index 1 gives "Product000919" and index 2 gives
        // "product000838".
        std::swprintf(name, 32, index % 2 ? L"Product%06d" : L"product%06d", (index * 7919) % count);
        RegKey child = 0;
        if (regCreateKey(parent, name, KEY_ALL_ACCESS, &child) != ERROR_SUCCESS) std::abort();
        if (regCloseKey(child) != ERROR_SUCCESS) std::abort();
      }
      if (regCloseKey(parent) != ERROR_SUCCESS) std::abort();
    }
    return builder;
  }();
  return *built;
}

void BM_EnumerateSubKeys(benchmark::State& state) {
  // Builds the image on first use, before the timed loop, so its cost stays out of the
  // measurement.
  image();
  const int count = static_cast<int>(state.range(0));
  std::wstring name;
  for (auto _ : state) {
    RegKey key = 0;
    if (regOpenKey(HKEY_LOCAL_MACHINE, parentOf(count), KEY_READ, &key) != ERROR_SUCCESS) {
      state.SkipWithError("cannot open the key");
      break;
    }
    std::uint32_t index = 0;
    while (regEnumKey(key, index, &name) == ERROR_SUCCESS) ++index;
    if (regCloseKey(key) != ERROR_SUCCESS) {
      state.SkipWithError("cannot close the key");
      break;
    }
    if (index != static_cast<std::uint32_t>(count)) {
      state.SkipWithError("wrong number of sub-keys");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  // An iteration-invariant rate, inverted, gives time / (iterations × count × 1e-9), that is
  // nanoseconds per sub-key.
  state.counters["ns_per_key"] =
      benchmark::Counter(static_cast<double>(count) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EnumerateSubKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::growthGoal("ns_per_key, 100000 sub-keys over 1000 (flat)", "ns_per_key", "BM_EnumerateSubKeys/100000",
                         "BM_EnumerateSubKeys/1000", bench::Goal::Bound::AtMost, 2)});
}
