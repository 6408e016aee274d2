// MatchRegularExpression with its cache of compiled patterns, against the same search with
// the pattern compiled on every call. Both walk the same 100,000 texts with the same
// patterns and must find the same number of matches.
#include <benchmark/benchmark.h>

#include <boost/regex.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/BenchmarkGoals.h"
#include "utils/StringUtils.h"

namespace {

constexpr size_t kTextCount = 100000;

// Patterns of the host-file clean-up's form: a host-name fragment inside the run of
// characters other than commas and whitespace that holds it.
const std::vector<std::string>& patterns() {
  static const std::vector<std::string> list = {
      "[^,\\s]*activate\\.korvo\\.example[^,\\s]*",     "[^,\\s]*lm\\.licenses\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*practivate\\.korvo\\.example[^,\\s]*",   "[^,\\s]*ereg\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*wip\\d\\.korvo\\.example[^,\\s]*",       "[^,\\s]*hl2rcv\\.korvo\\.example[^,\\s]*",
  };
  return list;
}

// The comma items of hosts-file lines, as the clean-up matches them: short host names, a
// few of them the maker's.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> items;
    items.reserve(kTextCount);
    for (size_t i = 0; i < kTextCount; ++i) {
      if (i % 97 == 0) {
        items.push_back("activate.KORVO.example");
      } else if (i % 89 == 0) {
        items.push_back("wip" + std::to_string(i % 10) + ".korvo.example");
      } else {
        items.push_back("ads" + std::to_string(i) + ".tracker" + std::to_string(i % 113) + ".net");
      }
    }
    return items;
  }();
  return list;
}

const std::string& patternFor(size_t i) { return patterns()[i % patterns().size()]; }

size_t matchesCached() {
  size_t found = 0;
  for (size_t i = 0; i < texts().size(); ++i) {
    if (StringUtils::MatchRegularExpression(patternFor(i), texts()[i], false)) ++found;
  }
  return found;
}

// The search as it was without the cache: both texts converted, the pattern compiled, then
// searched.
size_t matchesCompiledEachTime() {
  size_t found = 0;
  for (size_t i = 0; i < texts().size(); ++i) {
    const std::string pattern = StringUtils::NativeToUTF8(patternFor(i));
    const std::string text = StringUtils::NativeToUTF8(texts()[i]);
    const boost::regex expression(pattern, boost::regex::perl | boost::regex::icase);
    if (boost::regex_search(text, expression)) ++found;
  }
  return found;
}

void BM_MatchRegularExpressionCached(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    found = matchesCached();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTextCount));
  state.counters["matches"] = static_cast<double>(found);
}

void BM_MatchCompilingEveryCall(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    found = matchesCompiledEachTime();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTextCount));
  state.counters["matches"] = static_cast<double>(found);
}

BENCHMARK(BM_MatchRegularExpressionCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchCompilingEveryCall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The cache must not change a single answer.
  const size_t cached = matchesCached();
  const size_t compiled = matchesCompiledEachTime();
  if (cached != compiled || cached == 0) {
    std::fprintf(stderr, "utils_bench: cached search found %zu matches, compiled search %zu\n", cached,
                 compiled);
    return 1;
  }
  return bench::runWithGoals(argc, argv,
                             {bench::timeRatioGoal("time, cached over compiling every call (20 times faster)",
                                                   "BM_MatchRegularExpressionCached", "BM_MatchCompilingEveryCall",
                                                   bench::Goal::Bound::AtMost, 0.05)});
}
