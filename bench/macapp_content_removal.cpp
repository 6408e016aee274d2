// Removing the listed content of one product: an install folder holding 50,000 files in 1,000
// folders of depth 8 (10 x 10 x 10 branches, then five single folders, 50 files at the
// bottom), listed as 100 folder leaves (the second level) and 5,000 file leaves of which a
// tenth name files that are not there. The engine resolves the tokens, checks each leaf
// against the protected folders, confines it to the install folder and removes it without
// following links; it logs one line per leaf (to /dev/null here).
//
// Against "rm -rf" of an identical tree, timed in the same run. Goal: within 1.5 times rm's
// time. Reports both times and the ratio.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/BenchmarkGoals.h"
#include "macapp/engine/KRVTInstaller.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/macapp/MacappFixtures.h"
#include "testing/QuietStandardError.h"
#include "testing/ProcessRunner.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBranches = 10;
constexpr int kFilesPerFolder = 50;
constexpr int kListedFiles = 5000;
constexpr const char* kInstallFolder = "/Applications/Korvo Bench";
constexpr const char* kCopyFolder = "/Applications/Korvo Bench Copy";
constexpr const char* kBottom = "d/e/f/g/h";

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string branch(int a, int b, int c) {
  return "a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c) + "/" + kBottom;
}

// Lays the tree out below a host folder with plain system calls: set-up, not under test.
bool buildTree(const std::string& hostRoot) {
  for (int a = 0; a < kBranches; ++a) {
    for (int b = 0; b < kBranches; ++b) {
      for (int c = 0; c < kBranches; ++c) {
        std::string folder = hostRoot;
        const std::string relative = branch(a, b, c);
        for (std::size_t start = 0; start <= relative.size();) {
          const std::size_t slash = relative.find('/', start);
          const std::size_t end = slash == std::string::npos ? relative.size() : slash;
          folder = hostRoot + "/" + relative.substr(0, end);
          if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
          start = end + 1;
        }
        for (int n = 0; n < kFilesPerFolder; ++n) {
          const std::string file = folder + "/file" + std::to_string(n);
          const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (fd < 0 || ::write(fd, "x", 1) != 1) return false;
          ::close(fd);
        }
      }
    }
  }
  return true;
}

testing_support::ListedProduct benchProduct() {
  testing_support::ListedProduct product{"Korvo Bench", "1.0", {}, {}};
  for (int a = 0; a < kBranches; ++a) {
    for (int b = 0; b < kBranches; ++b) {
      product.folders.push_back("[INSTALLDIR]/a" + std::to_string(a) + "/b" + std::to_string(b));
    }
  }
  // Five files in each of the first 900 bottom folders, and 500 names that are not there.
  for (int i = 0; i < kListedFiles * 9 / 10; ++i) {
    const int folder = i / 5;
    product.files.push_back("[INSTALLDIR]/" + branch(folder / 100, folder / 10 % 10, folder % 10) + "/file" +
                            std::to_string(i % 5));
  }
  for (int i = 0; i < kListedFiles / 10; ++i) {
    product.files.push_back("[INSTALLDIR]/" + branch(i % 10, 0, 0) + "/missing" + std::to_string(i));
  }
  return product;
}

struct Fixture {
  testing_support::ImageBuilder image;
  krvt::XmlRootNode list;

  Fixture() {
    image.addUser("alice", 501, 20).setConsoleUser("alice");
    list = krvt::XmlRootNode::parse(testing_support::productRemovalListXml({benchProduct()}));
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_RemoveListedContentAgainstRmRf(benchmark::State& state) {
  Fixture& f = fixture();
  double engineSeconds = 0;
  double rmSeconds = 0;
  for (auto _ : state) {
    f.image.folder(kInstallFolder).folder(kCopyFolder);
    if (!buildTree(f.image.host(kInstallFolder)) || !buildTree(f.image.host(kCopyFolder))) {
      state.SkipWithError("cannot lay out the tree");
      return;
    }
    bool found = false;
    const Clock::time_point engineStart = Clock::now();
    {
      testing_support::QuietStandardError quiet;
      krvt::RunLedger ledger;
      found = KRVTInstaller::removeProductContent(ledger, "Korvo Bench", "1.0", kInstallFolder, f.list) ==
              KRVTInstaller::ContentRemoval::Removed;
    }
    const double iteration = secondsSince(engineStart);
    engineSeconds += iteration;
    if (!found || f.image.exists(std::string(kInstallFolder) + "/a9/b9")) state.SkipWithError("content not removed");

    testing_support::ProgramOptions options;
    options.imageRoot = f.image.root();
    // The runner's usual limit is for tests; a loaded machine may take longer over this tree.
    options.timeout = std::chrono::minutes(30);
    const Clock::time_point rmStart = Clock::now();
    const testing_support::ProgramRun run =
        testing_support::runProgram("/bin/rm", {"-rf", f.image.host(kCopyFolder)}, options);
    rmSeconds += secondsSince(rmStart);
    if (run.exitCode != 0) state.SkipWithError("rm failed");
    state.SetIterationTime(iteration);
  }
  state.counters["files"] = kBranches * kBranches * kBranches * kFilesPerFolder;
  state.counters["engine_ms"] = 1000 * engineSeconds / state.iterations();
  state.counters["rm_ms"] = 1000 * rmSeconds / state.iterations();
  state.counters["ratio_to_rm"] = engineSeconds / rmSeconds;
}
BENCHMARK(BM_RemoveListedContentAgainstRmRf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::counterGoal("engine time over rm -rf's (ratio_to_rm)", "BM_RemoveListedContentAgainstRmRf", "ratio_to_rm",
                          bench::Goal::Bound::AtMost, 1.5)});
}
