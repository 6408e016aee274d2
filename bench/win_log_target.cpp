// Two processes write 100,000 records of 200 characters each to one Windows log target
// ("hostFileClean.log" in the image's temporary folder, under the named mutex), against two
// processes appending the same bytes to one file with plain write calls and no lock. Each
// run reports records per second; the target's run also counts torn records (lines that are
// not one whole record), which must be 0. The target's run also times the baseline in the same
// run and reports its rate as a share of the baseline's (ratio_to_baseline). Goal: at least
// half the baseline's rate.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/BenchmarkGoals.h"
#include "logging/win/LogTargetDefault.h"
#include "logging/win/Logger.h"
#include "logging/win/LoggingCore.h"
#include "platform/win/Environment.h"
#include "platform/win/LocalTime.h"
#include "platform/win/Text.h"
#include "testing/ImageBuilder.h"

namespace {

constexpr int kRecordsPerProcess = 100000;
constexpr size_t kMessageLength = 200;
constexpr char kTemp[] = "C:\\Users\\alice\\AppData\\Local\\Temp";
constexpr char kLog[] = "C:\\Users\\alice\\AppData\\Local\\Temp\\hostFileClean.log";
constexpr char kPlain[] = "C:\\Users\\alice\\AppData\\Local\\Temp\\plain.log";

testing_support::ImageBuilder& image() {
  static testing_support::ImageBuilder* builder = [] {
    auto* made = new testing_support::ImageBuilder(testing_support::ImageBuilder::Os::Windows);
    made->setConfig("environment", "TEMP", kTemp);
    made->setFixedClock("2026-12-13T16:49:45");
    made->folder(kTemp);
    std::atexit([] { delete builder; });
    return made;
  }();
  return *builder;
}

std::string message(int process) { return std::string(kMessageLength, static_cast<char>('a' + process)); }

// Runs `work(process)` in two forked processes at once; false when either fails.
bool inTwoProcesses(const std::function<bool(int)>& work) {
  std::vector<pid_t> children;
  for (int process = 0; process < 2; ++process) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) ::_exit(work(process) ? 0 : 1);
    children.push_back(pid);
  }
  bool ok = true;
  for (const pid_t pid : children) {
    int status = 0;
    ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

// Lines of the UTF-16 log that are not one whole record of one process.
long tornRecords(const std::string& bytes) {
  const std::wstring text = winplat::utf16leToWide(bytes.substr(2));
  long torn = 0;
  size_t start = 0;
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
    const std::wstring line = text.substr(start, end - start);
    const size_t at = line.rfind(L" | ");
    const std::wstring body = at == std::wstring::npos ? line : line.substr(at + 3);
    if (body.size() != kMessageLength || body.find_first_not_of(body[0]) != std::wstring::npos) {
      ++torn;
    }
  }
  return torn + (start == text.size() ? 0 : 1);
}

// The same bytes per record (one whole record line as the target writes it, with this
// process's thread id, in UTF-16, then CR LF), appended with the same two write calls,
// without the mutex.
bool plainAppendInTwoProcesses() {
  return inTwoProcesses([](int process) {
    const int fd = ::open(image().host(kPlain).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string record = winplat::wideToUtf16le(
        L"12/13/26 16:49:45:000 | [INFO] |  |  |  |  |  |  | " + std::to_wstring(winplat::currentThreadId()) +
        L" | " + std::wstring(kMessageLength, static_cast<wchar_t>(L'a' + process)));
    bool written = true;
    for (int i = 0; i < kRecordsPerProcess && written; ++i) {
      written = ::lseek(fd, 0, SEEK_END) >= 0 &&
                ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size()) &&
                ::write(fd, "\r\0\n\0", 4) == 4;
    }
    ::close(fd);
    return written;
  });
}

double secondsOf(const std::function<bool()>& run, bool* ok) {
  const auto start = std::chrono::steady_clock::now();
  *ok = run() && *ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WinLogTargetTwoProcesses(benchmark::State& state) {
  image();
  long torn = 0;
  double targetSeconds = 0;
  double baselineSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(image().host(kLog));
    state.ResumeTiming();
    bool ok = true;
    targetSeconds += secondsOf([] { return inTwoProcesses([](int process) {
      vesk::LogTargetDefault target(L"Bench");
      if (!target.setLogFile(L"hostFileClean.log", nullptr) ||
          !vesk::LoggingCore::getInstance()->registerTarget(&target)) {
        return false;
      }
      vesk::Logger logger(L"Bench");
      const std::string text = message(process);
      for (int i = 0; i < kRecordsPerProcess; ++i) logger.info("%s", text.c_str());
      return true;
    }); }, &ok);
    state.PauseTiming();
    torn = tornRecords(image().read(kLog).value_or(""));
    std::filesystem::remove(image().host(kPlain));
    baselineSeconds += secondsOf(plainAppendInTwoProcesses, &ok);
    if (!ok) state.SkipWithError("a writer failed");
    state.ResumeTiming();
  }
  state.counters["torn"] = static_cast<double>(torn);
  state.counters["target_ms"] = 1000 * targetSeconds / state.iterations();
  state.counters["baseline_ms"] = 1000 * baselineSeconds / state.iterations();
  // The target's rate as a share of the baseline's.
  state.counters["ratio_to_baseline"] = baselineSeconds / targetSeconds;
  state.SetItemsProcessed(state.iterations() * 2 * kRecordsPerProcess);
}

void BM_PlainAppendTwoProcesses(benchmark::State& state) {
  image();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(image().host(kPlain));
    state.ResumeTiming();
    if (!plainAppendInTwoProcesses()) state.SkipWithError("a writer failed");
  }
  state.SetItemsProcessed(state.iterations() * 2 * kRecordsPerProcess);
}

BENCHMARK(BM_WinLogTargetTwoProcesses)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainAppendTwoProcesses)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::counterGoal(
           "rate, log target as a share of plain appends: baseline time over target time (ratio_to_baseline)",
           "BM_WinLogTargetTwoProcesses", "ratio_to_baseline", bench::Goal::Bound::AtLeast, 0.5),
       bench::counterGoal("torn records", "BM_WinLogTargetTwoProcesses", "torn", bench::Goal::Bound::AtMost, 0)});
}
