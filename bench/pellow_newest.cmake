# The console cleaner's newest-generation removal over the real Ashcombe.dll: a silent removal of
# every product of ztnuv.db files of 500 to 5,000 products, and one product listing 500 to 5,000
# files in a database of 200 products (goal: time per product, and per listed file, flat as the
# sizes grow).
korvo_add_benchmark(pellow_newest_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pellow_newest.cpp
  LIBS pellow_lib pellow_testing)
add_dependencies(pellow_newest_bench Ashcombe_dll)
