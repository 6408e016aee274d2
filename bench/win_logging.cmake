# The Windows log target: two processes writing 100,000 records each to one UTF-16 log under
# the named mutex, against two processes appending the same bytes without a lock (goal: at
# least half the baseline's rate), with a check that no record was torn.
korvo_add_benchmark(win_logging_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/win_log_target.cpp
  LIBS vesk_win testing_support)
