// Attributes of one file looked up by Windows path in folders of 1,000 and 50,000 names:
//   - exact case: the name as stored, found by one stat of the folder entry, so its time stays
//     flat from 1,000 to 50,000 names;
//   - other case: the stored name in upper case, found in the folder's index of folded names
//     (read once, then kept while the folder does not change), so its time stays flat too;
//   - missing: a name in no case, answered by the same index.
// Each folder is built once per run in a temporary image and removed at exit.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/BenchmarkGoals.h"
#include "platform/win/Files.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"

namespace {

testing_support::ImageBuilder& image() {
  static testing_support::ImageBuilder instance(testing_support::ImageBuilder::Os::Windows);
  return instance;
}

std::wstring fileName(int index) { return L"Record-" + std::to_wstring(index) + L".dat"; }

// The folder holding `count` files, made on first use.
std::wstring folderOf(int count) {
  static std::map<int, std::wstring> made;
  auto found = made.find(count);
  if (found != made.end()) return found->second;
  const std::string machineFolder = "C:\\Lookup" + std::to_string(count);
  image().folder(machineFolder);
  const std::string host = image().host(machineFolder);
  for (int i = 0; i < count; ++i) {
    const std::wstring name = fileName(i);
    const int fd = ::open((host + "/" + std::string(name.begin(), name.end())).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  return made.emplace(count, std::wstring(machineFolder.begin(), machineFolder.end())).first->second;
}

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  }
  return text;
}

void lookUp(benchmark::State& state, const std::wstring& path, int expected) {
  for (auto _ : state) {
    uint32_t attributes = 0;
    const int status = winplat::getAttributes(path, &attributes);
    if (status != expected) {
      state.SkipWithError("unexpected status");
      break;
    }
    benchmark::DoNotOptimize(attributes);
  }
}

void BM_ExactCaseHit(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  lookUp(state, folderOf(count) + L"\\" + fileName(count / 2), winplat::ERROR_SUCCESS);
}

void BM_OtherCaseHit(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  lookUp(state, folderOf(count) + L"\\" + upper(fileName(count / 2)), winplat::ERROR_SUCCESS);
}

void BM_MissingName(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  lookUp(state, folderOf(count) + L"\\absent.dat", winplat::ERROR_FILE_NOT_FOUND);
}

BENCHMARK(BM_ExactCaseHit)->Arg(1000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OtherCaseHit)->Arg(1000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MissingName)->Arg(1000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(argc, argv,
                             {bench::timeGoal("time per look-up in 50000 names, exact case (us)",
                                              "BM_ExactCaseHit/50000", 1e-6, bench::Goal::Bound::AtMost, 10),
                              bench::timeGoal("time per look-up in 50000 names, other case (us)",
                                              "BM_OtherCaseHit/50000", 1e-6, bench::Goal::Bound::AtMost, 50),
                              bench::timeGoal("time per look-up in 50000 names, missing name (us)",
                                              "BM_MissingName/50000", 1e-6, bench::Goal::Bound::AtMost, 50)});
}
