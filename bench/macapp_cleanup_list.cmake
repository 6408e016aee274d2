# Writing the cleanup list on a machine with 50 to 500 installations of every generation
# (goal: the time per listed entry stays flat).
korvo_add_benchmark(macapp_cleanup_list_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/macapp_cleanup_list.cpp
  LIBS krvt_cleanuplist installdb_fixtures nuvdb_fixtures testing_support)
