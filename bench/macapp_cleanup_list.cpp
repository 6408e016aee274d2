// Writing the cleanup list (CreateCleanup::createCleanupXML) on a machine with N installations
// of every generation: N middle-generation products in pdb.db and Media_db.db (their DEVersion
// spread over the five bands), N newest-generation products in ztnuv.db, and N oldest-generation
// sessions in vorn.db, for N from 50 to 500. The look-ups are one query per product and three
// per session, so the time per listed entry ("per_entry") should stay flat as N grows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/support/BenchmarkGoals.h"
#include "macapp/cleanuplist/CreateCleanup.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"
#include "testing/QuietStandardError.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

constexpr const char* kFolder = "/Users/alice/Desktop";
constexpr const char* kBands[] = {"5", "6.0", "7.0", "8.0", "9.0"};

// "<prefix><n>", built by appending (GCC 12 warns falsely about "text" + std::to_string()).
std::string numbered(std::string prefix, int n) {
  prefix.append(std::to_string(n));
  return prefix;
}

// Sends standard output where standard error goes while it lives: with the log quieted, the
// list's one line per run stays out of the benchmark's table.
class OutputLikeStandardError {
 public:
  OutputLikeStandardError() : saved_(::dup(STDOUT_FILENO)) { ::dup2(STDERR_FILENO, STDOUT_FILENO); }
  OutputLikeStandardError(const OutputLikeStandardError&) = delete;
  OutputLikeStandardError& operator=(const OutputLikeStandardError&) = delete;
  ~OutputLikeStandardError() {
    std::fflush(stdout);
    if (saved_ >= 0) ::dup2(saved_, STDOUT_FILENO);
    if (saved_ >= 0) ::close(saved_);
  }

 private:
  int saved_;
};

std::unique_ptr<testing_support::ImageBuilder> machineWith(int installations) {
  auto image = std::make_unique<testing_support::ImageBuilder>();
  image->addUser("alice", 501, 20).setConsoleUser("alice");
  testing_support::addApplicationSupport(*image);
  macplat::resetEffectiveUser();
  {
    testing_support::PdbFixture pdb;
    testing_support::MediaFixture media;
    testing_support::VornFixture vorn;
    for (int i = 0; i < installations; ++i) {
      const std::string product = testing_support::fixtureGuid('P', i);
      pdb.payload(product, numbered("Product ", i));
      pdb.userAction(product);
      media.suite(product, numbered("Product ", i));
      media.payloadData(product, 0, "DEVersion", kBands[i % 5]);

      const std::string payload = testing_support::fixtureGuid('V', i);
      const std::string collection = numbered("collection", i);
      vorn.payload(payload, numbered("Session ", i), "1.0");
      vorn.collection(collection, payload);
      vorn.collectionData(collection, 5, "setupVersion", i % 2 == 0 ? "2.1" : "1.0");
    }
  }
  testing_support::NuvDatabaseContent content;
  for (int i = 0; i < installations; ++i) {
    const testing_support::NuvProduct product{numbered("Z", i), "1.0"};
    content.product(product).meta(product, "Name", numbered("Newest ", i));
  }
  content.write();
  return image;
}

void BM_CreateCleanupXML(benchmark::State& state) {
  const int installations = static_cast<int>(state.range(0));
  const std::unique_ptr<testing_support::ImageBuilder> image = machineWith(installations);
  for (auto _ : state) {
    bool written = false;
    {
      testing_support::QuietStandardError quietLog;
      OutputLikeStandardError quietOutput;
      CreateCleanup writer(kFolder);
      written = writer.createCleanupXML();
    }
    if (!written) state.SkipWithError("the list was not written");
  }
  const double entries = 3.0 * installations;
  state.counters["entries"] = entries;
  state.counters["per_entry"] = benchmark::Counter(entries * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  macplat::resetEffectiveUser();
}

}  // namespace

BENCHMARK(BM_CreateCleanupXML)->Arg(50)->Arg(100)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::growthGoal("per_entry, 500 installations over 50 (flat)", "per_entry", "BM_CreateCleanupXML/500",
                         "BM_CreateCleanupXML/50", bench::Goal::Bound::AtMost, 2)});
}
