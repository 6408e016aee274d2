# Looking up a Windows path in a folder of 50,000 names: an exact-case hit is one look-up
# whatever the folder's size, a hit in another case or a missing name one look-up in the
# folder's index of folded names (goals: 10 us exact, 50 us otherwise).
korvo_add_benchmark(win_core_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/win_path_lookup_bench.cpp
  LIBS win_platform testing_support)
