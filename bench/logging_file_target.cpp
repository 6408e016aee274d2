// Time per record of the file log target (level test, formatting, cross-process lock, one
// append) against the bare cost of appending the same line with write(2), measured in the
// same run, and their ratio. Goal: the target takes at most twice the baseline.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "logging/BinaryLock.h"
#include "logging/LogTargetDefault.h"
#include "logging/Logger.h"
#include "logging/LoggingCore.h"
#include "platform/image/MachineFs.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"

namespace {

constexpr char kLogFolder[] = "/Users/alice/Library/Logs";
constexpr char kFileTargetName[] = "BM_FileTargetRecord";
constexpr char kBaselineName[] = "BM_PlainWriteBaseline";
constexpr int kRecords = 200000;

// One image for the whole run, removed at exit: the console user's log folder holds the files.
testing_support::ImageBuilder& image() {
  static testing_support::ImageBuilder built;
  static const bool populated = [] {
    built.addUser("alice", 501, 20).setConsoleUser("alice");
    macplat::resetEffectiveUser();
    return true;
  }();
  (void)populated;
  return built;
}

// The line the target writes for the benchmark's record, taken from the target itself.
std::string sampleLine(vesk::LogTargetDefault& target, int record) {
  std::string line;
  char message[64];
  std::snprintf(message, sizeof message, "record %d of the %s run", record, "benchmark");
  target.formatLog(0, vesk::INFO, "12345", "HostFileCleanUp", "", "", "", "HostFileCleanUp",
                   message, line);
  return line;
}

void BM_FileTargetRecord(benchmark::State& state) {
  image();
  vesk::LogTargetDefault target("bench");
  if (!target.setLogFile("target.log", nullptr) ||
      !vesk::LoggingCore::getInstance()->registerTarget(&target)) {
    state.SkipWithError("the file target cannot be registered");
    return;
  }
  vesk::Logger logger("bench", "12345", "HostFileCleanUp", "", "");
  int record = 0;
  for (auto _ : state) {
    logger.log(vesk::INFO, "", "HostFileCleanUp", "record %d of the %s run", record++, "benchmark");
  }
  vesk::LoggingCore::getInstance()->unregisterTarget(&target);
  machine::unlink(std::string(kLogFolder) + "/target.log");
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainWriteBaseline(benchmark::State& state) {
  image();
  vesk::LogTargetDefault formatter("unregistered");
  const std::string line = sampleLine(formatter, 123456) + "\n";
  const std::string path = std::string(kLogFolder) + "/baseline.log";
  const int fd = machine::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    state.SkipWithError("the baseline file cannot be opened");
    return;
  }
  for (auto _ : state) {
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      state.SkipWithError("write failed");
      break;
    }
  }
  ::close(fd);
  machine::unlink(path);
  state.SetItemsProcessed(state.iterations());
}

// The two semaphore operations that every record pays for the cross-process lock, alone.
void BM_LockWaitRelease(benchmark::State& state) {
  image();
  const std::string path = std::string(kLogFolder) + "/lock.log";
  const int fd = machine::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
  vesk::BinaryLock lock;
  if (!lock.create(path, vesk::LogTargetDefault::kLockProjectId)) {
    state.SkipWithError("the lock cannot be created");
    return;
  }
  for (auto _ : state) {
    if (!lock.wait() || !lock.release()) {
      state.SkipWithError("the lock failed");
      break;
    }
  }
  lock.finalize();
  machine::unlink(path);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FileTargetRecord)->Iterations(kRecords)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainWriteBaseline)->Iterations(kRecords)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LockWaitRelease)->Iterations(kRecords)->Repetitions(3)->ReportAggregatesOnly(true);

// Prints the runs as the console reporter does and keeps the median time per record of each.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }

  std::optional<double> ratio() const {
    const auto target = medians_.find(kFileTargetName);
    const auto baseline = medians_.find(kBaselineName);
    if (target == medians_.end() || baseline == medians_.end() || baseline->second <= 0) {
      return std::nullopt;
    }
    return target->second / baseline->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const std::optional<double> ratio = reporter.ratio()) {
    std::printf("file target / plain write, median time per record: %.2fx (goal: at most 2x)\n",
                *ratio);
  }
  benchmark::Shutdown();
  return 0;
}
