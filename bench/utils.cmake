# StringUtils::MatchRegularExpression over 100,000 short hosts-file texts with a handful of
# patterns, against compiling the pattern on every call (goal: at least 20 times faster).
korvo_add_benchmark(utils_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/utils_regex_bench.cpp
  LIBS veskutils Boost::regex)
