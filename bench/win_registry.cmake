# Registry enumeration by index of a key with 1,000, 10,000 and 100,000 sub-keys, each run on a
# fresh handle (its first step reads the sorted names): the time per key should stay flat.
korvo_add_benchmark(win_registry_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/win_registry_bench.cpp
  LIBS win_platform testing_support)
