# Wendle's repairs: "fol" over trees of 2,000 and 20,000 files (20 files per folder), and
# "reg" on each key of registries holding 10,000 and 100,000 keys. The time per file and per
# key should stay flat as the sizes grow.
korvo_add_benchmark(wintools_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wintools_bench.cpp
  LIBS wendle_lib testing_support)
