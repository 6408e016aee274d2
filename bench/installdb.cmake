# The older installer generations' databases: the uninstall order of generated suites of 500,
# 2,000 and 8,000 payloads, and the removal of collections of 100, 300 and 1,000 payloads from
# "vorn.db" files of 4,000, 12,000 and 40,000 memberships (goal: time per payload at the
# largest size at most twice that at the smallest; peak memory at most linear).
korvo_add_benchmark(installdb_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/installdb_bench.cpp
  LIBS vorni installdb_fixtures testing_support)
