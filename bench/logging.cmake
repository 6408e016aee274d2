# The file log target: time per record written with the cross-process lock, against the same
# lines appended by plain write calls in the same run (goal: at most twice the baseline).
korvo_add_benchmark(logging_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/logging_file_target.cpp
  LIBS vesk testing_support)
