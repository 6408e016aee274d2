# The macOS engine's content removal: a product whose listed leaves cover 50,000 files in
# 1,000 folders of depth 8, against "rm -rf" of the same tree in the same run (goal: within
# 1.5 times rm's time).
korvo_add_benchmark(macapp_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/macapp_content_removal.cpp
  LIBS krvt_engine macapp_fixtures testing_support)

# Discovery of edition group 1 over 25 to 200 installations of every generation, first listing
# and refresh (goal: time per entry flat).
korvo_add_benchmark(macapp_discovery_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/macapp_discovery.cpp
  LIBS krvt_engine macapp_fixtures installdb_fixtures nuvdb_fixtures testing_support)

# Removal of one oldest-generation session of 125 to 500 payloads among 50 other collections
# (goal: time per payload flat).
korvo_add_benchmark(macapp_oldest_generation_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/macapp_oldest_generation.cpp
  LIBS krvt_engine installdb_fixtures testing_support)
