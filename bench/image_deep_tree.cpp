// Removing a deep folder chain through the image layer: 1,000, 2,000 and 4,000 levels of
// 250-character names. Reports the time and "peak_rss_kb", how far the resident set grew
// during one removal; the goal is growth linear in the depth (the names themselves are
// 1 MB at 4,000 levels).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "bench/support/BenchmarkGoals.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/image/UniqueFd.h"
#include "testing/ImageBuilder.h"
#include "testing/PeakMemory.h"

namespace {

constexpr const char* kTop = "/Users/Shared/deep";

// A chain of `depth` folders below kTop, made a descriptor at a time (far longer than a host
// path may be).
bool makeChain(testing_support::ImageBuilder& image, int depth) {
  image.folder(kTop);
  const std::string name(250, 'n');
  machine::UniqueFd folder(::open(image.host(kTop).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0; i < depth && folder.valid(); ++i) {
    if (::mkdirat(folder.get(), name.c_str(), 0755) != 0) return false;
    folder.reset(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return folder.valid();
}

void BM_RemoveDeepChain(benchmark::State& state) {
  testing_support::ImageBuilder image;
  const int depth = static_cast<int>(state.range(0));
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!makeChain(image, depth)) {
      state.SkipWithError("cannot make the chain");
      return;
    }
    state.ResumeTiming();
    bool removed = false;
    peak = std::max(peak, testing_support::peakGrowthKilobytes(
                              [&] { removed = machine::removeTree(kTop, machine::noFollow()); }));
    if (!removed) {
      state.SkipWithError(machine::lastError().c_str());
      return;
    }
  }
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
  state.counters["per_level"] = benchmark::Counter(static_cast<double>(depth),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_RemoveDeepChain)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::growthGoal("peak_rss_kb, 4000 levels over 1000 (linear)", "peak_rss_kb", "BM_RemoveDeepChain/4000",
                         "BM_RemoveDeepChain/1000", bench::Goal::Bound::AtMost, 4)});
}
