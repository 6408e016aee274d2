// Time per record of the file log target (level test, formatting, cross-process lock, one
// append) against the bare cost of appending the same line with write(2), measured in the
// same run, and their ratio. Goal: the target takes at most twice the baseline.
//
// Two further runs tell where a record's time goes: the lock's two semaphore operations
// alone, and the work inside the process (dispatch and formatting) alone. Repetitions of the
// four runs are interleaved, so that a change in the machine's load during the run does not
// fall on one of them only.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchmarkGoals.h"
#include "logging/BinaryLock.h"
#include "logging/LogTargetDefault.h"
#include "logging/Logger.h"
#include "logging/LoggingCore.h"
#include "logging/LogTime.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"

namespace {

constexpr char kLogFolder[] = "/Users/alice/Library/Logs";
constexpr char kFileTargetName[] = "BM_FileTargetRecord";
constexpr char kBaselineName[] = "BM_PlainWriteBaseline";
constexpr char kFormattingName[] = "BM_RecordFormatting";
constexpr char kLockName[] = "BM_LockWaitRelease";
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
  if (machine::unlink(std::string(kLogFolder) + "/target.log") != 0) state.SkipWithError(machine::lastError().c_str());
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
  if (machine::unlink(path) != 0) state.SkipWithError(machine::lastError().c_str());
  state.SetItemsProcessed(state.iterations());
}

// What a record costs inside the process: dispatch from the logger through the core, message
// and record formatting as the file target does them, without the lock and the write.
class FormattingOnlyTarget : public vesk::LogTargetBase {
 public:
  explicit FormattingOnlyTarget(const char* identifier)
      : vesk::LogTargetBase(identifier), formatter_(identifier) {}
  bool SetStreamHandle(vesk::LogStream&) override { return true; }
  bool onRegisterTarget() override { return true; }
  bool onUnregisterTarget() override { return true; }
  bool writeLog(vesk::Log_Level level, const char* sessionId, const char* domain,
                const char* subDomain, const char* component, const char* error,
                const char* category, const char* format, va_list* arguments,
                std::uint64_t timeStamp) override {
    if (level < level_) return true;
    char message[vesk::LogTargetDefault::kMessageBufferSize];
    vesk::getLogMessage(message, sizeof message, format, arguments);
    record_.clear();
    formatter_.formatLog(timeStamp, level, sessionId, domain, subDomain, component, error,
                         category, message, record_);
    benchmark::DoNotOptimize(record_.data());
    return true;
  }

 private:
  vesk::LogTargetDefault formatter_;
  std::string record_;
};

void BM_RecordFormatting(benchmark::State& state) {
  image();
  FormattingOnlyTarget target("formatting");
  vesk::LoggingCore::getInstance()->registerTarget(&target);
  vesk::Logger logger("formatting", "12345", "HostFileCleanUp", "", "");
  int record = 0;
  for (auto _ : state) {
    logger.log(vesk::INFO, "", "HostFileCleanUp", "record %d of the %s run", record++, "benchmark");
  }
  vesk::LoggingCore::getInstance()->unregisterTarget(&target);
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
  if (machine::unlink(path) != 0) state.SkipWithError(machine::lastError().c_str());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FileTargetRecord)->Iterations(kRecords)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainWriteBaseline)->Iterations(kRecords)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecordFormatting)->Iterations(kRecords)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LockWaitRelease)->Iterations(kRecords)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Interleaved repetitions unless the command line says otherwise (a later flag wins).
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  return bench::runWithGoals(
      static_cast<int>(arguments.size()), arguments.data(),
      {bench::timeRatioGoal("median time per record, file target over plain write", kFileTargetName, kBaselineName,
                            bench::Goal::Bound::AtMost, 2),
       bench::timeRatioGoal("median time per record, the lock's two semaphore operations alone over plain write",
                            kLockName, kBaselineName, bench::Goal::Bound::None, 0),
       bench::timeRatioGoal("median time per record, dispatch and formatting alone over plain write", kFormattingName,
                            kBaselineName, bench::Goal::Bound::None, 0)});
}
