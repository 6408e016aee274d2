# The image layer: removing a chain of 4,000 nested folders with 250-character names, as a
# user can make inside a folder the cleaner empties. Reports the peak memory of the removal
# (goal: linear in the depth).
korvo_add_benchmark(image_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_deep_tree.cpp
  LIBS machine_image testing_support)
