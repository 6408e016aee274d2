// The console cleaner's silent removal of every oldest-generation session: 50 sessions over
// 750 to 3,000 payloads, each payload held by five sessions (15,000 session rows at the full
// size), a product code per session and per tenth payload, an upgrade pair for every
// twentieth payload, one listed file per payload. Sessions are removed one after another, so
// a shared payload stays until the last session holding it goes; each removal also sweeps
// the whole database for orphan payloads. The time per payload should stay flat as the
// database grows. Morrel is not placed in the program folder (its starts fail at once) and
// the commits do not wait for the disk, so only the cleaner's own work is measured. Each run
// works on a freshly generated image; only silentRemoveAllLS3_LS4 is timed.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/BenchmarkGoals.h"
#include "platform/image/MachineConfig.h"
#include "platform/win/Environment.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"
#include "testing/fixtures/macapp/MacappFixtures.h"
#include "wincleaner/Pellow/core/FolderTokens.h"
#include "wincleaner/Pellow/oldest/OldestGeneration.h"

namespace {

constexpr int kSessions = 50;
constexpr int kSessionsPerPayload = 5;
constexpr const char* kTemp = "C:\\Users\\Admin\\AppData\\Local\\Temp";
constexpr const char* kProgramFiles = "C:\\Program Files (x86)";
constexpr const char* kCommonFiles = "C:\\Program Files (x86)\\Common Files";
constexpr const char* kProgramFolder = "C:\\Users\\Admin\\AppData\\Local\\Temp\\KorvoCleaner";
constexpr const char* kVornFolder = "C:\\Program Files (x86)\\Common Files\\Korvo\\vorn";

class SilentConsole : public pellow::Console {
 public:
  std::optional<std::string> readLine() override { return std::nullopt; }
  int write(std::string_view) override { return 0; }
  int clear() override { return 0; }
  unsigned inputCodePage() const override { return 437; }
  unsigned outputCodePage() const override { return 437; }
  unsigned ansiCodePage() const override { return 1252; }
};

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string guid(char kind, long number) { return testing_support::fixtureGuid(kind, number); }

// vorn.db, the listed files and the product removal list for `payloads` payloads.
void writeMachine(testing_support::ImageBuilder& image, int payloads, bool listedFiles) {
  std::vector<testing_support::ListedProduct> products;
  testing_support::VornFixture vorn(2, kVornFolder);
  for (int payload = 0; payload < payloads; ++payload) {
    const std::string name = "Payload " + std::to_string(payload);
    vorn.payload(guid('P', payload), name, "1.0");
    if (!listedFiles) continue;
    products.push_back({name, "1.0", {}, {"[KorvoProgramFiles]/" + name + "/main.dll"}});
    image.file(std::string(kProgramFiles) + "\\Korvo\\" + name + "\\main.dll", "bytes");
  }
  for (int payload = 19; payload < payloads; payload += 20) vorn.payload(guid('R', payload), "Replaced", "0.9");
  for (int session = 0; session < kSessions; ++session) {
    vorn.collection(guid('S', session), guid('P', session));
    image.file(std::string(kCommonFiles) + "\\Korvo\\Installers\\" + guid('S', session) + "\\setup.xml", "s");
  }
  for (int payload = 0; payload < payloads; ++payload) {
    for (int share = 0; share < kSessionsPerPayload; ++share) {
      vorn.membership(guid('S', (payload + share) % kSessions), guid('P', payload), 2);
    }
    if (payload % 10 == 0) vorn.payloadData(guid('P', payload), 0, "ProductCode", guid('Q', payload));
  }
  for (int session = 0; session < kSessions; ++session) {
    vorn.collectionData(guid('S', session), 0, "productName", "Product " + std::to_string(session));
    vorn.collectionData(guid('S', session), 0, "ProductCode", guid('C', session));
  }
  for (int payload = 19; payload < payloads; payload += 20) vorn.upgrade(guid('R', payload), guid('P', payload));
  vorn.commit();
  image.file(std::string(kProgramFolder) + "\\Brindlow.xml", testing_support::productRemovalListXml(products));
}

void BM_SilentRemoveAllSessions(benchmark::State& state) {
  const int payloads = static_cast<int>(state.range(0));
  const bool listedFiles = state.range(1) != 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    testing_support::ImageBuilder image(testing_support::ImageBuilder::Os::Windows);
    const std::pair<const char*, const char*> environment[] = {
        {"TEMP", kTemp},
        {"ProgramFiles", kProgramFiles},
        {"CommonProgramFiles", kCommonFiles},
        {"WINDIR", "C:\\Windows"},
        {"ComSpec", "C:\\Windows\\system32\\cmd.exe"},
    };
    for (const auto& [name, value] : environment) image.setConfig("environment", name, value);
    image.folder(kTemp).folder(kProgramFolder).folder(kVornFolder);
    machine::reloadMachineConfig();
    winplat::resetEnvironmentValues();
    writeMachine(image, payloads, listedFiles);

    pellow::RunState run;
    run.console = std::make_unique<SilentConsole>();
    run.gScriptdir = kProgramFolder;
    run.gLanguage = "e";
    run.gLSInstallerType = "LS4";
    run.folders = pellow::computeFolderValues(run);
    if (run.log.open(std::string(kTemp) + "\\Korvo Skyvault Cleaner Tool.log") != 0) state.SkipWithError("no log");
    run.vorn = pellow::Db::openExisting(std::string(kVornFolder) + "\\vorn.db", pellow::InstallerDatabase::Vorn);
    // Every commit still happens; only its wait for the disk is left out, which on a shared
    // machine dominates and varies from run to run.
    run.vorn->execute("PRAGMA synchronous = OFF");

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    pellow::silentRemoveAllLS3_LS4(run, run.vorn.get());
    cpuSeconds += processCpuSeconds() - cpuStart;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (image.exists(std::string(kCommonFiles) + "\\Korvo\\Installers\\" + guid('S', kSessions - 1)) ||
        (listedFiles && image.exists(std::string(kProgramFiles) + "\\Korvo\\Payload 0\\main.dll"))) {
      state.SkipWithError("the sessions were not removed");
    }
    run.log.closeLog();
  }
  state.counters["per_payload"] = benchmark::Counter(
      static_cast<double>(payloads), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The processor time of the removal alone.
  state.counters["cpu_ms_per_payload"] =
      cpuSeconds * 1000.0 / (static_cast<double>(payloads) * static_cast<double>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_SilentRemoveAllSessions)
    ->ArgsProduct({{750, 1500, 3000}, {0, 1}})
    ->ArgNames({"payloads", "listed_files"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::growthGoal("per_payload, 3000 payloads over 750, no listed files (flat)", "per_payload",
                         "BM_SilentRemoveAllSessions/payloads:3000/listed_files:0",
                         "BM_SilentRemoveAllSessions/payloads:750/listed_files:0", bench::Goal::Bound::AtMost, 2),
       bench::growthGoal("per_payload, 3000 payloads over 750, listed files (flat)", "per_payload",
                         "BM_SilentRemoveAllSessions/payloads:3000/listed_files:1",
                         "BM_SilentRemoveAllSessions/payloads:750/listed_files:1", bench::Goal::Bound::AtMost, 2)});
}
