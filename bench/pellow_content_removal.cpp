// The console cleaner's listed content removal of one product: the shipped product removal
// list (about 6 MB, 336 products, about 52,700 leaves) with the product added, read and
// parsed once in the run; the product names 10 folder trees holding 20,000 files in 400
// folders, and 2,200 of the files one by one (a tenth of them not there). Every path gets its
// tokens resolved and the path-safety check; every file leaf is logged, flushed at once.
//
// Against a plain recursive delete of the same ten folder trees of an identical copy through
// the same file layer (list, delete each file, remove each folder: no list, no tokens, no
// checks, no log), timed in the same run: within 3 times its time. Reports both times and the
// ratio, and the time of "rm -rf" of the ten trees of a third copy with the ratio to it
// (ratio_to_rm; goal: within 2 times).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchmarkGoals.h"
#include "platform/image/MachineConfig.h"
#include "platform/win/Environment.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "testing/ImageBuilder.h"
#include "testing/ProcessRunner.h"
#include "testing/fixtures/macapp/MacappFixtures.h"
#include "wincleaner/Pellow/content/ContentRemoval.h"
#include "wincleaner/Pellow/content/ProductRemovalList.h"
#include "wincleaner/Pellow/core/FolderTokens.h"
#include "wincleaner/Pellow/core/RunState.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTop = 10;
constexpr int kMiddle = 10;
constexpr int kBottom = 4;
constexpr int kFilesPerFolder = 50;
constexpr int kListedFiles = 2000;
constexpr int kMissingFiles = 200;
constexpr const char* kProgramFolder = "C:\\Program Files (x86)\\Korvo\\Cleaner";
constexpr const char* kProduct = "C:\\Program Files (x86)\\Korvo\\Bench";
constexpr const char* kPlainCopy = "C:\\Program Files (x86)\\Korvo\\Bench Plain";
constexpr const char* kRmCopy = "C:\\Program Files (x86)\\Korvo\\Bench Rm";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string relativeFolder(int top, int middle, int bottom) {
  return "a" + std::to_string(top) + "/b" + std::to_string(middle) + "/c" + std::to_string(bottom);
}

// Lays the tree out below a host folder with plain system calls: set-up, not under test.
bool buildTree(const std::string& hostRoot) {
  if (::mkdir(hostRoot.c_str(), 0755) != 0 && errno != EEXIST) return false;
  for (int a = 0; a < kTop; ++a) {
    for (int b = 0; b < kMiddle; ++b) {
      for (int c = 0; c < kBottom; ++c) {
        const std::string parts[] = {"/a" + std::to_string(a), "/b" + std::to_string(b), "/c" + std::to_string(c)};
        std::string folder = hostRoot;
        for (const std::string& part : parts) {
          folder += part;
          if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        for (int n = 0; n < kFilesPerFolder; ++n) {
          const std::string file = folder + "/file" + std::to_string(n) + ".dat";
          const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (fd < 0 || ::write(fd, "x", 1) != 1) return false;
          ::close(fd);
        }
      }
    }
  }
  return true;
}

// The product's entry as the shipped list writes one, to go in before its closing tag.
std::string benchProduct() {
  testing_support::ListedProduct product{"Korvo Bench", "BENCH", {}, {}};
  for (int a = 0; a < kTop; ++a) product.folders.push_back("[KorvoProgramFiles]\\Bench\\a" + std::to_string(a));
  for (int i = 0; i < kListedFiles; ++i) {
    const int folder = i / 5;
    product.files.push_back("[KorvoProgramFiles]/Bench/" +
                            relativeFolder(folder / (kMiddle * kBottom) % kTop, folder / kBottom % kMiddle, folder % kBottom) +
                            "/file" + std::to_string(i % 5) + ".dat");
  }
  for (int i = 0; i < kMissingFiles; ++i) {
    product.files.push_back("[KorvoProgramFiles]\\Bench\\a0\\missing" + std::to_string(i) + ".dat");
  }
  const std::string list = testing_support::productRemovalListXml({product});
  const size_t first = list.find("\t<Product ");
  return list.substr(first, list.rfind("</Products>") - first);
}

// The plain delete the removal is measured against: the same file layer, nothing else. True
// when everything went.
bool plainDeleteTree(const std::wstring& folder) {
  std::vector<winplat::FindEntry> entries;
  if (winplat::listDirectory(folder, L"*", &entries) != winplat::ERROR_SUCCESS) return false;
  bool removed = true;
  for (const winplat::FindEntry& entry : entries) {
    if (entry.name == L"." || entry.name == L"..") continue;
    const std::wstring item = folder + L"\\" + entry.name;
    if ((entry.attributes & winplat::FILE_ATTRIBUTE_DIRECTORY) != 0) {
      removed = plainDeleteTree(item) && removed;
    } else {
      removed = winplat::deleteFile(item) == winplat::ERROR_SUCCESS && removed;
    }
  }
  return winplat::removeDirectory(folder) == winplat::ERROR_SUCCESS && removed;
}

// The same ten top folders the product lists, below `copy`; the copy's own folder stays, as
// the product's does. True when everything went.
bool plainDelete(const std::string& copy) {
  bool removed = true;
  for (int a = 0; a < kTop; ++a) {
    removed = plainDeleteTree(winplat::utf8ToWide(copy + "\\a" + std::to_string(a))) && removed;
  }
  return removed;
}

std::vector<std::string> topFolders(const std::string& hostRoot) {
  std::vector<std::string> folders;
  for (int a = 0; a < kTop; ++a) folders.push_back(hostRoot + "/a" + std::to_string(a));
  return folders;
}

struct Fixture {
  testing_support::ImageBuilder image{testing_support::ImageBuilder::Os::Windows};

  Fixture() {
    const std::pair<const char*, const char*> environment[] = {
        {"TEMP", "C:\\Users\\Admin\\AppData\\Local\\Temp"},
        {"ProgramFiles", "C:\\Program Files (x86)"},
        {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"CommonProgramFiles", "C:\\Program Files (x86)\\Common Files"},
        {"APPDATA", "C:\\Users\\Admin\\AppData\\Roaming"},
        {"LOCALAPPDATA", "C:\\Users\\Admin\\AppData\\Local"},
        {"ComSpec", "C:\\Windows\\system32\\cmd.exe"},
        {"ALLUSERSPROFILE", "C:\\ProgramData"},
        {"PUBLIC", "C:\\Users\\Public"},
        {"WINDIR", "C:\\Windows"},
        {"USERPROFILE", "C:\\Users\\Admin"},
    };
    for (const auto& [name, value] : environment) image.setConfig("environment", name, value);
    image.folder("C:\\Users\\Admin\\AppData\\Local\\Temp");
    machine::reloadMachineConfig();
    winplat::resetEnvironmentValues();
    std::ifstream in(PELLOW_REMOVAL_LIST, std::ios::binary);
    std::string list(std::istreambuf_iterator<char>(in), {});
    const size_t end = list.rfind("</Products>");
    if (end != std::string::npos) list.insert(end, benchProduct());
    image.file(std::string(kProgramFolder) + "\\Brindlow.xml", list);
  }
};

void BM_RemoveOneListedProductAgainstPlainDelete(benchmark::State& state) {
  Fixture f;
  double removalSeconds = 0;
  double plainSeconds = 0;
  double rmSeconds = 0;
  for (auto _ : state) {
    if (!buildTree(f.image.host(kProduct)) || !buildTree(f.image.host(kPlainCopy)) || !buildTree(f.image.host(kRmCopy))) {
      state.SkipWithError("cannot lay out the tree");
      return;
    }
    const Clock::time_point start = Clock::now();
    {
      pellow::RunState run;
      run.gScriptdir = kProgramFolder;
      run.folders = pellow::computeFolderValues(run);
      if (run.log.open("C:\\Users\\Admin\\AppData\\Local\\Temp\\Korvo Skyvault Cleaner Tool.log") != 0) {
        state.SkipWithError("no log");
      }
      if (!pellow::removeProductContent(run, "{11111111-1111-1111-1111-111111111111}", nullptr, false, "Korvo Bench",
                                        "BENCH")) {
        state.SkipWithError("content removal reported what stayed");
      }
      run.log.closeLog();
    }
    const double iteration = secondsSince(start);
    removalSeconds += iteration;
    if (f.image.exists(std::string(kProduct) + "\\a9")) state.SkipWithError("content not removed");

    const Clock::time_point plainStart = Clock::now();
    const bool plainRemoved = plainDelete(kPlainCopy);
    plainSeconds += secondsSince(plainStart);
    if (!plainRemoved) state.SkipWithError("plain delete left files");

    testing_support::ProgramOptions options;
    options.imageRoot = f.image.root();
    // The runner's usual limit is for tests; a loaded machine may take longer over this tree.
    options.timeout = std::chrono::minutes(30);
    std::vector<std::string> rmArguments = topFolders(f.image.host(kRmCopy));
    rmArguments.insert(rmArguments.begin(), "-rf");
    const Clock::time_point rmStart = Clock::now();
    const testing_support::ProgramRun rm = testing_support::runProgram("/bin/rm", rmArguments, options);
    rmSeconds += secondsSince(rmStart);
    if (rm.exitCode != 0) state.SkipWithError("rm failed");
    state.SetIterationTime(iteration);
  }
  state.counters["files"] = kTop * kMiddle * kBottom * kFilesPerFolder;
  state.counters["removal_ms"] = 1000 * removalSeconds / static_cast<double>(state.iterations());
  state.counters["plain_ms"] = 1000 * plainSeconds / static_cast<double>(state.iterations());
  state.counters["rm_ms"] = 1000 * rmSeconds / static_cast<double>(state.iterations());
  state.counters["ratio_to_plain"] = removalSeconds / plainSeconds;
  state.counters["ratio_to_rm"] = removalSeconds / rmSeconds;
}
BENCHMARK(BM_RemoveOneListedProductAgainstPlainDelete)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// What a silent run of about 400 payloads asks of the list: one parse, then 500 lookups of
// both kinds. The time is the run's whole cost of the list, which a fresh read per lookup
// would multiply by the number of lookups.
void BM_ParseListOnceAndLookUp500Times(benchmark::State& state) {
  std::ifstream in(PELLOW_REMOVAL_LIST, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  size_t found = 0;
  for (auto _ : state) {
    const std::unique_ptr<pellow::ProductRemovalList> list = pellow::ProductRemovalList::parse(text);
    if (!list) {
      state.SkipWithError("list not parsed");
      return;
    }
    for (int i = 0; i < 250; ++i) {
      found += list->findExact("Korvo Fernwright CS" + std::to_string(3 + i % 4), "12.0").has_value();
      found += list->findNewest("Korvo Glassmere", std::to_string(14 + i % 12) + ".0.1", i % 2).has_value();
    }
  }
  benchmark::DoNotOptimize(found);
  state.counters["list_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseListOnceAndLookUp500Times)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::counterGoal("removal time over the plain recursive delete's (ratio_to_plain)",
                          "BM_RemoveOneListedProductAgainstPlainDelete", "ratio_to_plain", bench::Goal::Bound::AtMost,
                          3),
       bench::counterGoal("removal time over rm -rf's (ratio_to_rm)", "BM_RemoveOneListedProductAgainstPlainDelete",
                          "ratio_to_rm", bench::Goal::Bound::AtMost, 2)});
}
