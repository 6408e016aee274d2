# Wendle's repairs: "fol" over trees of 2,000 and 20,000 files (20 files per folder), and
# "reg" on each key of registries holding 10,000 and 100,000 keys. The time per file and per
# key should stay flat as the sizes grow.
korvo_add_benchmark(wintools_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wintools_bench.cpp
  LIBS wendle_lib testing_support)

# Brackle's order: 40 runs over a suite of 1,000 payloads beside a 50 MB "vorn.db", read-only
# (as the tool runs) against the same computation with writing sessions that back up
# "vorn.db" at every close.
korvo_add_benchmark(brackle_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brackle_bench.cpp
  LIBS vorni_win installdb_fixtures_win testing_support)
