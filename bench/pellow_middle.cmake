# The console cleaner's removal of one middle-generation product: suites of 250 to 2,000
# payloads, and a suite of 400 payloads in a pdb.db of 1,000 to 3,000 payloads with ten times as
# many dependency rows (goal: time per payload flat).
korvo_add_benchmark(pellow_middle_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pellow_middle.cpp
  LIBS macapp_fixtures pellow_testing installdb_fixtures_win vorni_win)
