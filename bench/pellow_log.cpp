// The console cleaner writes one log entry per file it looks at; a full run writes tens of
// thousands, each flushed at once. This writes 50,000 entries of about 100 characters
// through the session log (time stamp, trimming, line breaks, one write each) into a log in
// the image's temporary folder, against a baseline that writes the same bytes, already
// formatted, with one plain write call per entry into a file of the same folder. Goal: the
// log's run takes under a second.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchmarkGoals.h"
#include "platform/image/Clock.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "testing/ImageBuilder.h"
#include "wincleaner/Pellow/core/ConsoleLog.h"

namespace {

constexpr int kEntries = 50000;
constexpr char kTemp[] = "C:\\Users\\Admin\\AppData\\Local\\Temp";
constexpr char kLog[] = "C:\\Users\\Admin\\AppData\\Local\\Temp\\Korvo Skyvault Cleaner Tool.log";
constexpr char kPlain[] = "C:\\Users\\Admin\\AppData\\Local\\Temp\\plain.log";

testing_support::ImageBuilder& image() {
  static testing_support::ImageBuilder* builder = [] {
    auto* made = new testing_support::ImageBuilder(testing_support::ImageBuilder::Os::Windows);
    made->setConfig("environment", "TEMP", kTemp);
    made->folder(kTemp);
    std::atexit([] { delete builder; });
    return made;
  }();
  return *builder;
}

std::string entryText(int index) {
  return "File does not exist: C:\\Program Files (x86)\\Korvo\\Skyvault\\Resources\\file" + std::to_string(index) +
         ".dat";
}

void SessionLog(benchmark::State& state) {
  image();
  std::vector<std::string> texts;
  for (int index = 0; index < kEntries; ++index) texts.push_back(entryText(index));
  for (auto _ : state) {
    state.PauseTiming();
    if (!machine::removeTree(kLog)) {
      state.SkipWithError(machine::lastError().c_str());
      return;
    }
    state.ResumeTiming();
    pellow::ConsoleLog log;
    if (log.open(kLog) != 0) {
      state.SkipWithError("cannot open the log");
      return;
    }
    for (const std::string& text : texts) log.write(text, pellow::Kind::Info);
    log.closeLog();
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(kEntries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SessionLog)->Unit(benchmark::kMillisecond)->Iterations(5);

void PlainWrites(benchmark::State& state) {
  image();
  std::vector<std::string> entries;
  const std::tm now = machine::localNow();
  for (int index = 0; index < kEntries; ++index) entries.push_back(pellow::formatEntry(now, entryText(index)));
  for (auto _ : state) {
    state.PauseTiming();
    if (!machine::removeTree(kPlain)) {
      state.SkipWithError(machine::lastError().c_str());
      return;
    }
    state.ResumeTiming();
    const int fd = machine::open(kPlain, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      state.SkipWithError("cannot open the baseline file");
      return;
    }
    for (const std::string& entry : entries) {
      if (::write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) {
        state.SkipWithError("short write");
        break;
      }
    }
    ::close(fd);
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(kEntries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(PlainWrites)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::timeGoal("SessionLog: seconds for 50000 entries", "SessionLog", 1, bench::Goal::Bound::AtMost, 1),
       bench::timeRatioGoal("time, SessionLog over PlainWrites", "SessionLog", "PlainWrites", bench::Goal::Bound::None,
                            0)});
}
