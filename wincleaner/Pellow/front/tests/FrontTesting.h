// Test support for the program's start and its silent roads: runs of pellow::run in-process on
// the fixture's image, and generation steps that record their calls instead of removing.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "wincleaner/Pellow/front/Generations.h"
#include "wincleaner/Pellow/testing/PellowFixture.h"

namespace front_testing {

inline const std::string kProgram = std::string(pellow_testing::kProgramFolder) + "\\Pellow.exe";
inline const std::string kKorvoCommon = std::string(pellow_testing::kCommonFiles) + "\\Korvo";
// The run's backup folder at the fixture's fixed time.
inline const std::string kRunBackup = kKorvoCommon + "\\backup20261203T163742";

// Generation steps that record "name(arguments)" for each action (the presence tests and
// listings answer from the members below and are not recorded). A step named in `failIn`
// throws std::runtime_error("failure in <name>") after recording itself; `menuAction` runs
// inside each product menu after it is recorded.
struct RecordingGenerations {
  std::vector<std::string> calls;
  bool kvq = false;
  bool yav = false;
  bool ruz = false;
  std::map<std::string, std::vector<pellow::ListedProduct>> bands;
  std::vector<pellow::ListedProduct> newest;
  std::set<std::string> newestInstalled;
  // Sessions, product ids and codes whose removal reports that they were not removed.
  std::set<std::string> notRemoved;
  std::string failIn;
  std::function<void(pellow::RunState&)> menuAction;

  pellow::Generations bind();
};

// A console that a run owns and that forwards to one the test keeps.
class ForwardingConsole : public pellow::Console {
 public:
  explicit ForwardingConsole(pellow::Console& target) : target_(target) {}
  std::optional<std::string> readLine() override { return target_.readLine(); }
  int write(std::string_view bytes) override { return target_.write(bytes); }
  int clear() override { return target_.clear(); }
  unsigned inputCodePage() const override { return target_.inputCodePage(); }
  unsigned outputCodePage() const override { return target_.outputCodePage(); }
  unsigned ansiCodePage() const override { return target_.ansiCodePage(); }

 private:
  pellow::Console& target_;
};

struct RunResult {
  int code = 0;
  std::string output;                // what the console showed
  std::vector<std::string> entries;  // the run's log entries after its start banner
};

// The fixture with short licence texts in the program folder, and its own log session closed,
// so that a run's session follows it in the log file.
class FrontFixture : public pellow_testing::PellowFixture {
 protected:
  FrontFixture();

  // Runs the program with `arguments` (after its own path) and the console lines `input`.
  RunResult run(const std::vector<std::string>& arguments, const std::vector<std::string>& input);
  // The entries of the last session in the log, after its start banner.
  std::vector<std::string> lastSessionEntries() const;
  // Database files of the four names in the database folder, each a small database whose one
  // row names its file, so that copies can be told apart.
  void placeDatabases();

  RecordingGenerations generations;
  // The console of the runs: lines to read, what was shown ("<clear>" at each clearing).
  pellow_testing::ScriptedConsole screen;
};

// True when `entries` holds `text` exactly.
bool hasEntry(const std::vector<std::string>& entries, const std::string& text);

}  // namespace front_testing
