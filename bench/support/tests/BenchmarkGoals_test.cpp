// The goals of the benchmark programs: how each kind of figure is worked out from the runs and
// judged, and what a built benchmark program prints and hands to scripts/run-benchmarks. No
// time is judged here: the runs are made up, or filtered out.
#include "bench/support/BenchmarkGoals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testing/ProcessRunner.h"

namespace {

using Bound = bench::Goal::Bound;

// The figures the cases below read: BM_Tool's 0.5 s over BM_Baseline's 2.0 s gives the time ratio
// 0.25, and per_payload of BM_Order/8000 over BM_Order/500 gives 5e-4 / 2e-4 = 2.5.
bench::RunFigures madeUpRuns() {
  bench::RunFigures runs;
  // "torn" is 0, so the case with bound "<= 0" shows that a figure equal to the limit is met.
  runs.add("BM_Tool", {0.5, {{"ratio_to_rm", 1.2}, {"torn", 0}}});
  runs.add("BM_Baseline", {2.0, {}});
  runs.add("BM_Order/500", {0.1, {{"per_payload", 2e-4}}});
  runs.add("BM_Order/8000", {4.0, {{"per_payload", 5e-4}}});
  // A per_payload of 0 as the smaller side of a growth goal: the case over BM_Empty expects no
  // figure rather than an infinite one.
  runs.add("BM_Empty", {0.0, {{"per_payload", 0}}});
  return runs;
}

// Each case gives a goal, the figure it must work out from madeUpRuns(), the bound as text and the
// verdict.
TEST(BenchmarkGoals, EachKindOfFigureIsWorkedOutAndJudged) {
  struct Case {
    bench::Goal goal;
    std::optional<double> figure;
    std::string bound;
    std::string verdict;
  };
  // Worked time case: BM_Order/500 takes 0.1 s, in units of 1e-6 s that is 0.1 / 1e-6 = 1e5, above
  // 50, so missed; "run not made" names BM_Order/2000, which madeUpRuns() never adds.
  const Case cases[] = {
      {bench::counterGoal("counter", "BM_Tool", "ratio_to_rm", Bound::AtMost, 1.5), 1.2, "<= 1.5", "met"},
      {bench::counterGoal("counter", "BM_Tool", "ratio_to_rm", Bound::AtMost, 1), 1.2, "<= 1", "missed"},
      {bench::counterGoal("counter", "BM_Tool", "torn", Bound::AtMost, 0), 0, "<= 0", "met"},
      {bench::counterGoal("counter", "BM_Tool", "ratio_to_rm", Bound::AtLeast, 0.5), 1.2, ">= 0.5", "met"},
      {bench::counterGoal("no such counter", "BM_Tool", "ratio_to_grep", Bound::AtMost, 1.5), std::nullopt, "<= 1.5",
       "not measured"},
      {bench::growthGoal("growth", "per_payload", "BM_Order/8000", "BM_Order/500", Bound::AtMost, 2), 2.5, "<= 2",
       "missed"},
      {bench::growthGoal("growth over nothing", "per_payload", "BM_Order/8000", "BM_Empty", Bound::AtMost, 2),
       std::nullopt, "<= 2", "not measured"},
      {bench::growthGoal("run not made", "per_payload", "BM_Order/2000", "BM_Order/500", Bound::AtMost, 2),
       std::nullopt, "<= 2", "not measured"},
      {bench::timeRatioGoal("time ratio", "BM_Tool", "BM_Baseline", Bound::AtMost, 0.05), 0.25, "<= 0.05", "missed"},
      {bench::timeRatioGoal("time ratio shown", "BM_Tool", "BM_Baseline", Bound::None, 0), 0.25, "-", "-"},
      {bench::timeGoal("time in microseconds", "BM_Order/500", 1e-6, Bound::AtMost, 50), 1e5, "<= 50", "missed"},
      {bench::timeGoal("time in seconds", "BM_Order/8000", 1, Bound::AtMost, 5), 4.0, "<= 5", "met"},
  };
  const bench::RunFigures runs = madeUpRuns();
  for (const Case& c : cases) {
    // Several cases share the description "counter", so the verdict is added to tell a failing one
    // apart.
    SCOPED_TRACE(c.goal.description + " " + c.verdict);
    const std::optional<double> figure = c.goal.figure(runs);
    // ASSERT ends the test on a mismatch, so *c.figure below is only read when both sides hold a
    // value.
    ASSERT_EQ(figure.has_value(), c.figure.has_value());
    if (figure) {
      // Compared within a few units in the last place, since ratios such as 5e-4 / 2e-4 are not
      // exact in binary.
      EXPECT_DOUBLE_EQ(*figure, *c.figure);
    }
    EXPECT_EQ(bench::boundText(c.goal), c.bound);
    // The verdict is judged on the figure just worked out, not on the expected one.
    EXPECT_EQ(bench::verdict(c.goal, figure), c.verdict);
  }
}

// Reads the whole file; a file that cannot be opened reads as empty text.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A built benchmark program with its output going to a pipe, as under `make bench | tee`: no
// colour unless asked for, the library's own warning explained, and its goals handed over one
// line each (here none measured: the runs they need are filtered out).
TEST(BenchmarkGoals, ABuiltProgramWritesPlainTextAndHandsOverItsGoals) {
  struct Case {
    std::vector<std::string> colourFlags;
    bool coloured;
  };
  // The default and "auto" give no colour because standard output is a pipe here; only "true"
  // forces it.
  const Case cases[] = {{{}, false}, {{"--benchmark_color=auto"}, false}, {{"--benchmark_color=false"}, false},
                        {{"--benchmark_color=true"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colourFlags.empty() ? "no flag" : c.colourFlags.front());
    // mkstemp fills in the X's in place, so `goals` then holds the path of an empty file just
    // made; the descriptor is closed at once since the program opens the file by path, and
    // appending to an empty file leaves exactly the expected lines.
    char goals[] = "/tmp/benchmark-goals.XXXXXX";
    const int descriptor = ::mkstemp(goals);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    // The filter selects only names ending in "BM_MissingName/1000", and the short minimum time
    // keeps that run quick; the goal file below shows all three goals as not measured.
    std::vector<std::string> arguments = {"--benchmark_filter=BM_MissingName/1000$", "--benchmark_min_time=0.01",
                                          std::string("--goals_out=") + goals};
    arguments.insert(arguments.end(), c.colourFlags.begin(), c.colourFlags.end());
    testing_support::ProgramOptions options;
    // A terminal-capable TERM is set so that colour can only come from the flag or from a terminal
    // on standard output, not from the lack of TERM.
    options.environment["TERM"] = "xterm";
    const testing_support::ProgramRun run =
        testing_support::runProgram(testing_support::buildPath("bench/win_core_bench"), arguments, options);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_NE(run.standardOutput.find("BM_MissingName/1000"), std::string::npos) << run.standardOutput;
    // "\x1b[" opens an ANSI escape sequence, so its presence means coloured output.
    EXPECT_EQ(run.standardOutput.find("\x1b[") != std::string::npos, c.coloured);
    const std::string warning = "***WARNING*** Library was built as DEBUG. Timings may be affected.\n";
    // The library prints this warning only when it was built as DEBUG, so the note after it is
    // checked only then.
    if (run.standardError.find(warning) != std::string::npos) {
      EXPECT_NE(run.standardError.find(warning +
                                       "(That warning is about the packaged benchmark library's own build, not about "
                                       "the code measured here, which is a "),
                std::string::npos)
          << run.standardError;
    }
    // Fields separated by tabs: program, description, figure ("-" when there is none), bound as
    // text, verdict.
    EXPECT_EQ(fileText(goals),
              "win_core_bench\ttime per look-up in 50000 names, exact case (us)\t-\t<= 10\tnot measured\n"
              "win_core_bench\ttime per look-up in 50000 names, other case (us)\t-\t<= 50\tnot measured\n"
              "win_core_bench\ttime per look-up in 50000 names, missing name (us)\t-\t<= 50\tnot measured\n");
    ::unlink(goals);
  }
}

// A tool that reads JSON or CSV from standard output gets that alone: the goals go to standard
// error then, and after the table with the console format. The file of --benchmark_out holds
// its own format whatever standard output shows.
TEST(BenchmarkGoals, StandardOutputCarriesOnlyTheFormatAskedFor) {
  struct Case {
    std::string format;  // empty: the default
    std::string starts;
    std::string ends;
    bool goalsOnOutput;
  };
  const Case cases[] = {
      {"", "", "", true},
      {"console", "", "", true},
      {"json", "{\n", "}\n", false},
      {"csv", "name,iterations,real_time,", "\n", false},
  };
  // The heading printed before the goal lines, wherever they go.
  const std::string goalsTitle = "Goals (program, figure, value, goal, verdict):\n";
  const std::string goalLine =
      "win_core_bench\ttime per look-up in 50000 names, exact case (us)\t-\t<= 10\tnot measured\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.empty() ? "default" : c.format);
    char out[] = "/tmp/benchmark-out.XXXXXX";
    const int descriptor = ::mkstemp(out);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    // The out format is json in every case, so the file's checks below hold whatever
    // --benchmark_format asks for.
    std::vector<std::string> arguments = {"--benchmark_filter=BM_MissingName/1000$", "--benchmark_min_time=0.01",
                                          std::string("--benchmark_out=") + out, "--benchmark_out_format=json"};
    // An empty format adds no flag, testing the default.
    if (!c.format.empty()) arguments.push_back("--benchmark_format=" + c.format);
    const testing_support::ProgramRun run =
        testing_support::runProgram(testing_support::buildPath("bench/win_core_bench"), arguments, {});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    const std::string& output = run.standardOutput;
    EXPECT_NE(output.find("BM_MissingName/1000"), std::string::npos) << output;
    EXPECT_TRUE(output.starts_with(c.starts)) << output;
    EXPECT_TRUE(output.ends_with(c.ends)) << output;
    if (c.goalsOnOutput) {
      EXPECT_NE(output.find(goalsTitle + goalLine), std::string::npos) << output;
      // With the console format the goals appear once, on standard output, and not also on
      // standard error.
      EXPECT_EQ(run.standardError.find(goalsTitle), std::string::npos) << run.standardError;
    } else {
      // With json or csv, standard output must hold neither the heading nor a verdict, only that
      // format.
      EXPECT_EQ(output.find("Goals"), std::string::npos) << output;
      EXPECT_EQ(output.find("not measured"), std::string::npos) << output;
      EXPECT_NE(run.standardError.find(goalsTitle + goalLine), std::string::npos) << run.standardError;
    }
    // The file of --benchmark_out is json, with the run named in it.
    const std::string written = fileText(out);
    EXPECT_TRUE(written.starts_with("{\n")) << written;
    EXPECT_NE(written.find("\"name\": \"BM_MissingName/1000\""), std::string::npos) << written;
    EXPECT_TRUE(written.ends_with("}\n")) << written;
    ::unlink(out);
  }
}

}  // namespace
