// Counting and cleaning a hosts file of 200,000 lines (about 7 MB) with 50 entries that the
// built-in patterns match, spread through it.
//
//  - Count: Korvo_Tarnwick_CleanUpRequired against "grep -c -i -E" with the same patterns
//    over the same file, timed in the same run. Goal: within 1.5 times grep's time.
//  - Clean: Korvo_Tarnwick_CleanHostFile against the file work it cannot avoid (copy to the
//    backup, one count pass, write the cleaned bytes to a temporary file and rename it).
//    Goal: within 1.5 times that.
// Each reports its own time, the other side's, and the ratio.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/BenchmarkGoals.h"
#include "Tarnwick/Source/Header/EndPointsList.h"
#include "Tarnwick/Source/Header/Korvo_HostFileCleanUp.h"
#include "platform/image/MachineFs.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/hosts/HostsFileFixtures.h"

namespace {

// Paths as the library sees them inside the image; f.image.host() turns one into the real path
// given to grep.
constexpr const char* kHostsPath = "/private/etc/hosts";
constexpr const char* kBackupPath = "/private/etc/hosts_bkup";

using Clock = std::chrono::steady_clock;

// Seconds on the steady clock, so a change of the wall clock during a run does not skew it.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same list both places the matching host names in the fixture and gives grep its patterns, so
// both sides search for the same thing.
std::vector<std::string> builtInPatterns() {
  std::vector<std::string> patterns;
  createEndPointsList(patterns);
  return patterns;
}

// Built once: the original hosts text and the bytes one real clean-up leaves, which the baseline
// writes so that it writes the same bytes.
struct Fixture {
  testing_support::ImageBuilder image;
  std::string hosts;
  std::string cleaned;

  Fixture() {
    image.addUser("alice", 501, 20).setConsoleUser("alice");
    testing_support::AdBlockingHostsOptions options;
    options.entryLines = 200000;
    options.matchingLines = 50;
    options.matchingHosts = testing_support::hostNamesOfPatterns(builtInPatterns());
    hosts = testing_support::makeAdBlockingHostsFile(options);
    image.file(kHostsPath, hosts);
    int count = 0;
    // One clean-up just to learn its result; a failure is only reported, and `cleaned` is empty
    // when the file is then missing.
    if (Korvo_Tarnwick_CleanHostFile(&count) != 0) std::fprintf(stderr, "clean-up failed\n");
    cleaned = image.read(kHostsPath).value_or(std::string());
    // The clean-up rewrote the file, so the original is put back for the benchmarks.
    image.file(kHostsPath, hosts);
  }
};

// A function-local static, built by the first benchmark that calls it and outside its timed loop,
// and not at all when both runs are filtered out.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// The first executable grep of the two places, or nullopt when there is none.
std::optional<std::string> grepPath() {
  for (const char* candidate : {"/usr/bin/grep", "/bin/grep"}) {
    if (::access(candidate, X_OK) == 0) return std::string(candidate);
  }
  return std::nullopt;
}

void BM_CountAgainstGrep(benchmark::State& state) {
  Fixture& f = fixture();
  const std::optional<std::string> grep = grepPath();
  if (!grep) {
    // A failed run leaves its goal "not measured" rather than missed.
    state.SkipWithError("grep is not installed: the comparison with grep is skipped");
    return;
  }
  // -c counts matching lines, -i ignores case, -E reads extended expressions; each pattern follows
  // -e so that one starting with "-" is not taken as an option.
  std::vector<std::string> arguments = {"-c", "-i", "-E"};
  for (const std::string& pattern : builtInPatterns()) {
    arguments.push_back("-e");
    arguments.push_back(pattern);
  }
  arguments.push_back(f.image.host(kHostsPath));
  testing_support::ProgramOptions options;
  options.imageRoot = f.image.root();

  double librarySeconds = 0;
  double grepSeconds = 0;
  int count = 0;
  for (auto _ : state) {
    const Clock::time_point libraryStart = Clock::now();
    const int result = Korvo_Tarnwick_CleanUpRequired(&count);
    const double iteration = secondsSince(libraryStart);
    librarySeconds += iteration;
    if (result != 0) state.SkipWithError("count failed");

    const Clock::time_point grepStart = Clock::now();
    const testing_support::ProgramRun run = testing_support::runProgram(*grep, arguments, options);
    grepSeconds += secondsSince(grepStart);
    if (run.exitCode != 0) state.SkipWithError("grep failed");
    // With manual time only the library's seconds are the run's time; grep's appear only in the
    // counters.
    state.SetIterationTime(iteration);
  }
  state.counters["file_MB"] = static_cast<double>(f.hosts.size()) / 1e6;
  state.counters["matches"] = count;
  state.counters["library_ms"] = 1000 * librarySeconds / state.iterations();
  state.counters["grep_ms"] = 1000 * grepSeconds / state.iterations();
  // Ratio of totals over the same number of iterations, so the ratio of the averages: 30 ms
  // against 25 ms gives 1.2, within the goal of 1.5.
  state.counters["ratio_to_grep"] = librarySeconds / grepSeconds;
}
BENCHMARK(BM_CountAgainstGrep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CleanAgainstFileWork(benchmark::State& state) {
  Fixture& f = fixture();
  double librarySeconds = 0;
  double baselineSeconds = 0;
  int count = 0;
  for (auto _ : state) {
    // The previous iteration's clean-up or baseline rewrote the file, so each side starts from the
    // original bytes.
    f.image.file(kHostsPath, f.hosts);
    const Clock::time_point libraryStart = Clock::now();
    const int result = Korvo_Tarnwick_CleanHostFile(&count);
    const double iteration = secondsSince(libraryStart);
    librarySeconds += iteration;
    if (result != 0) state.SkipWithError("clean-up failed");

    f.image.file(kHostsPath, f.hosts);
    const Clock::time_point baselineStart = Clock::now();
    int baselineCount = 0;
    // The work a clean-up cannot avoid: copy to the backup, one count pass, and the cleaned bytes
    // written to a temporary file and renamed; && stops at the first step that fails.
    const bool done = machine::copyFile(kHostsPath, kBackupPath, true) &&
                      Korvo_Tarnwick_CleanUpRequired(&baselineCount) == 0 &&
                      machine::writeFileAtomic(kHostsPath, f.cleaned);
    baselineSeconds += secondsSince(baselineStart);
    if (!done) state.SkipWithError("baseline failed");
    state.SetIterationTime(iteration);
  }
  state.counters["matches"] = count;
  state.counters["library_ms"] = 1000 * librarySeconds / state.iterations();
  state.counters["baseline_ms"] = 1000 * baselineSeconds / state.iterations();
  state.counters["ratio_to_baseline"] = librarySeconds / baselineSeconds;
}
BENCHMARK(BM_CleanAgainstFileWork)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// Both goals read a ratio counter of one run and allow at most 1.5.
int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::counterGoal("Count: library time over grep's (ratio_to_grep)", "BM_CountAgainstGrep", "ratio_to_grep",
                          bench::Goal::Bound::AtMost, 1.5),
       bench::counterGoal("Clean: library time over the bare file work's (ratio_to_baseline)",
                          "BM_CleanAgainstFileWork", "ratio_to_baseline", bench::Goal::Bound::AtMost, 1.5)});
}
