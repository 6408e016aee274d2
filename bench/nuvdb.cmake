# The nuvDb interface on generated ztnuv.db files of 500 and 5,000 products: listing the
# top-level products (goal: time per product at 5,000 at most twice that at 500) and deleting
# a top-level product.
korvo_add_benchmark(nuvdb_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/nuvdb_bench.cpp
  LIBS nuvdb nuvdb_fixtures testing_support)
