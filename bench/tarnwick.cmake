# The host-file library on a hosts file of 200,000 lines in the style of public ad-blocking
# lists: counting against grep, cleaning against the bare file work it has to do.
korvo_add_benchmark(tarnwick_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tarnwick_bench.cpp
  LIBS tarnwick_core testing_support hosts_fixtures)
