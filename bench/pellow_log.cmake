# The console cleaner's session log: 50,000 entries, each formatted and flushed at once
# (goal: under a second), against writing the same bytes with one plain write call each.
korvo_add_benchmark(pellow_log_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pellow_log.cpp
  LIBS pellow_lib testing_support)
