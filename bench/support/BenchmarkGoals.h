// The goals a benchmark program is held to, and the main that runs its benchmarks and judges
// them.
//
// A goal is one figure worked out from the program's runs (a counter of one run, the ratio of
// a counter or of the time between two runs, or the time of one run) and the bound it must
// keep. Ratios are written tool over baseline, or larger size over smaller; where a figure
// is the other way round its description says so. A goal without a bound only shows its
// figure.
//
// runWithGoals() reports the runs as the library does by its own flags: in the format of
// "--benchmark_format" (console, the default; json; csv) on standard output, and in that of
// "--benchmark_out_format" to the file of "--benchmark_out". Then it gives each goal as "met",
// "missed" or "not measured" (a run it needs failed or was not run): after the console's
// table on standard output, and on standard error with json or csv, so that standard output
// holds that format alone. With "--goals_out=<file>" the goals are appended to that file
// instead, one per line, with the fields separated by tabs: program, description, figure,
// goal, verdict (what scripts/run-benchmarks gathers into its closing table).
//
// The console output has colours only when "--benchmark_color" says so, or, with "auto" (the
// default), when standard output is a terminal. The packaged benchmark library announces
// that it was "built as DEBUG" when it was; a note after that warning says that it concerns
// the library, not the code measured.
//
// Not thread-safe: a program's main calls runWithGoals() once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The runs of one program: by "<function>/<arguments>" as the runs are listed ("BM_Order/500",
// "BM_Remove/payloads:750/listed_files:0"), without the iteration and time suffixes. A run with
// repetitions is its median.
class RunFigures {
 public:
  struct Figures {
    double secondsPerIteration = 0;
    std::map<std::string, double> counters;
  };

  void add(const std::string& run, Figures figures) { runs_[run] = std::move(figures); }
  // nullopt when the run is missing or failed, or has no such counter.
  std::optional<double> counter(const std::string& run, const std::string& name) const;
  std::optional<double> seconds(const std::string& run) const;

 private:
  std::map<std::string, Figures> runs_;
};

struct Goal {
  enum class Bound { None, AtMost, AtLeast };

  std::string description;  // what the figure is, its direction for a ratio included
  std::function<std::optional<double>(const RunFigures&)> figure;
  Bound bound = Bound::None;
  double limit = 0;
};

// The value of `counter` in `run`.
Goal counterGoal(std::string description, std::string run, std::string counter, Goal::Bound bound, double limit);
// `counter` of `larger` over `counter` of `smaller`: how a figure per item grows with the size.
Goal growthGoal(std::string description, std::string counter, std::string larger, std::string smaller,
                Goal::Bound bound, double limit);
// The time per iteration of `run` over that of `baseline`.
Goal timeRatioGoal(std::string description, std::string run, std::string baseline, Goal::Bound bound, double limit);
// The time per iteration of `run`, in units of `secondsPerUnit` seconds (1e-6: microseconds).
Goal timeGoal(std::string description, std::string run, double secondsPerUnit, Goal::Bound bound, double limit);

// "met", "missed" or "not measured" for `figure` held to `goal`; "-" for a goal without a
// bound.
std::string verdict(const Goal& goal, const std::optional<double>& figure);
// The bound as the table reads it: "<= 2", ">= 0.5", "-".
std::string boundText(const Goal& goal);

// Runs the benchmarks the command line selects (Google Benchmark's flags, and --goals_out),
// then reports `goals`. Returns 0, or 1 for an unrecognised argument or an unwritable goals
// file.
int runWithGoals(int argc, char** argv, const std::vector<Goal>& goals);

}  // namespace bench
