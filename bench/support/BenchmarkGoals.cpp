/*
 * Runs the chosen benchmarks through the library's own display reporter while keeping each
 * successful run's seconds per iteration and counters, then works out every goal's figure from
 * what was kept. A goal is a description, a bound and a lambda made by one of the goal functions;
 * that lambda captures run and counter names and is only called after all benchmarks have
 * finished. A missing run, a missing counter or a zero baseline gives no figure, which the verdict
 * shows as "not measured". Each goal becomes one tab-separated line, printed or appended to the
 * --goals_out file.
 */
#include "bench/support/BenchmarkGoals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string_view>
#include <utility>

namespace bench {
namespace {

// Whatever follows the "=" is the path the goal lines are appended to.
constexpr std::string_view kGoalsOutFlag = "--goals_out=";

// Hands every report to the library's reporter of the format the command line asks for
// (--benchmark_format: console, json or csv, with their colour and table flags) and keeps each
// run's figures for the goals.
class GoalReporter : public benchmark::BenchmarkReporter {
 public:
  explicit GoalReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

  bool ReportContext(const Context& context) override {
    display_->SetOutputStream(&GetOutputStream());
    // The context header goes to a string first, so its text can be checked for the debug-build
    // warning before it is passed on to the real error stream.
    std::ostringstream header;
    display_->SetErrorStream(&header);
    const bool run = display_->ReportContext(context);
    display_->SetErrorStream(&GetErrorStream());
    GetErrorStream() << header.str();
    if (header.str().find("built as DEBUG") != std::string::npos) {
      GetErrorStream() << "(That warning is about the packaged benchmark library's own build, not about the code "
                          "measured here, which is a " KORVO_MEASURED_BUILD " build.)\n";
    }
    return run;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    display_->ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions, the individual repetitions and the median are all passed to add under
      // one name, and every other aggregate is dropped.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.run_name.function_name;
      // Gives names such as "BM_SilentRemoveAll/5000" or
      // "BM_SilentRemoveAllSessions/payloads:3000/listed_files:0", which are the names the goals
      // look up.
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      RunFigures::Figures figures;
      // The adjusted time is in the run's own unit, so 12.5 under kMillisecond divided by the
      // multiplier 1000 gives 0.0125 seconds.
      figures.secondsPerIteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [counter, value] : run.counters) figures.counters[counter] = value.value;
      figures_.add(name, std::move(figures));
    }
  }

  void Finalize() override { display_->Finalize(); }

  const RunFigures& figures() const { return figures_; }
  // Only the console's text has room for the goals' table on standard output: JSON or CSV
  // there is read by programs.
  bool displaysText() const { return dynamic_cast<const benchmark::ConsoleReporter*>(display_) != nullptr; }

 private:
  benchmark::BenchmarkReporter* display_;
  RunFigures figures_;
};

// A zero or negative denominator gives no figure rather than an infinite or negative ratio.
std::optional<double> ratio(const std::optional<double>& numerator, const std::optional<double>& denominator) {
  if (!numerator || !denominator || *denominator <= 0) return std::nullopt;
  return *numerator / *denominator;
}

std::string figureText(const std::optional<double>& figure) {
  if (!figure) return "-";
  char text[32];
  // Three significant digits, without an exponent for a figure of a thousand or more.
  std::snprintf(text, sizeof text, *figure >= 1000 ? "%.0f" : "%.3g", *figure);
  return text;
}

}  // namespace

// Returns no value when the run was never kept, for example because it failed, or when it has no
// counter of that name.
std::optional<double> RunFigures::counter(const std::string& run, const std::string& name) const {
  const auto found = runs_.find(run);
  if (found == runs_.end()) return std::nullopt;
  const auto counter = found->second.counters.find(name);
  if (counter == found->second.counters.end()) return std::nullopt;
  return counter->second;
}

std::optional<double> RunFigures::seconds(const std::string& run) const {
  const auto found = runs_.find(run);
  if (found == runs_.end()) return std::nullopt;
  return found->second.secondsPerIteration;
}

Goal counterGoal(std::string description, std::string run, std::string counter, Goal::Bound bound, double limit) {
  return Goal{std::move(description),
              [run = std::move(run), counter = std::move(counter)](const RunFigures& runs) {
                return runs.counter(run, counter);
              },
              bound, limit};
}

// The figure is larger's counter over smaller's: a per_product of 3 ms at 5000 and 1.5 ms at 500
// gives 2.
Goal growthGoal(std::string description, std::string counter, std::string larger, std::string smaller,
                Goal::Bound bound, double limit) {
  return Goal{std::move(description),
              [counter = std::move(counter), larger = std::move(larger), smaller = std::move(smaller)](
                  const RunFigures& runs) { return ratio(runs.counter(larger, counter), runs.counter(smaller, counter)); },
              bound, limit};
}

Goal timeRatioGoal(std::string description, std::string run, std::string baseline, Goal::Bound bound, double limit) {
  return Goal{std::move(description),
              [run = std::move(run), baseline = std::move(baseline)](const RunFigures& runs) {
                return ratio(runs.seconds(run), runs.seconds(baseline));
              },
              bound, limit};
}

// Dividing the seconds per iteration by secondsPerUnit expresses the run's time in those units.
Goal timeGoal(std::string description, std::string run, double secondsPerUnit, Goal::Bound bound, double limit) {
  return Goal{std::move(description),
              [run = std::move(run), secondsPerUnit](const RunFigures& runs) {
                return ratio(runs.seconds(run), secondsPerUnit);
              },
              bound, limit};
}

// Both bounds include the limit, so a figure equal to it counts as met.
std::string verdict(const Goal& goal, const std::optional<double>& figure) {
  if (goal.bound == Goal::Bound::None) return "-";
  if (!figure) return "not measured";
  const bool met = goal.bound == Goal::Bound::AtMost ? *figure <= goal.limit : *figure >= goal.limit;
  return met ? "met" : "missed";
}

std::string boundText(const Goal& goal) {
  if (goal.bound == Goal::Bound::None) return "-";
  return (goal.bound == Goal::Bound::AtMost ? "<= " : ">= ") + figureText(goal.limit);
}

int runWithGoals(int argc, char** argv, const std::vector<Goal>& goals) {
  // The library refuses arguments it does not know, so its own flag is taken out first.
  std::string goalsOut;
  std::vector<char*> arguments;
  for (int index = 0; index < argc; ++index) {
    const std::string_view argument(argv[index]);
    // Index 0 is skipped, so the program's own name is never read as the flag, and a later
    // occurrence of the flag replaces an earlier one.
    if (index > 0 && argument.starts_with(kGoalsOutFlag)) {
      goalsOut = std::string(argument.substr(kGoalsOutFlag.size()));
    } else {
      arguments.push_back(argv[index]);
    }
  }
  // Initialize takes out the flags it knows and lowers count; anything left after the program name
  // ends the program with status 1 before any benchmark runs.
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  // The library's display reporter lives as long as the program; the file reporter of
  // --benchmark_out is made by the library as it would be without a reporter of ours.
  GoalReporter reporter(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::string_view path(argc > 0 ? argv[0] : "");
  // When there is no '/', npos plus one wraps to 0, so the whole argument is kept.
  const std::string program(path.substr(path.find_last_of('/') + 1));
  std::string lines;
  for (const Goal& goal : goals) {
    const std::optional<double> figure = goal.figure(reporter.figures());
    lines += program + "\t" + goal.description + "\t" + figureText(figure) + "\t" + boundText(goal) + "\t" +
             verdict(goal, figure) + "\n";
  }
  // The exit status is 0 whether goals are met or missed; only the verdict column shows a miss.
  if (goalsOut.empty()) {
    std::fprintf(reporter.displaysText() ? stdout : stderr, "\nGoals (program, figure, value, goal, verdict):\n%s",
                 lines.c_str());
    return 0;
  }
  // The file is opened for appending, so several benchmark programs can add their lines to the
  // same file; a failure to open, write or close it gives status 1.
  FILE* file = std::fopen(goalsOut.c_str(), "a");
  bool written = file != nullptr && std::fputs(lines.c_str(), file) >= 0;
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "%s: cannot write the goals to %s\n", program.c_str(), goalsOut.c_str());
    return 1;
  }
  return 0;
}

}  // namespace bench
