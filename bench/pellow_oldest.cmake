# The console cleaner's silent removal of 50 oldest-generation sessions over 750 to 3,000
# payloads (15,000 session rows at the full size): time per payload flat.
korvo_add_benchmark(pellow_oldest_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pellow_oldest.cpp
  LIBS macapp_fixtures pellow_lib installdb_fixtures_win testing_support)
