# Fixture writers for ztnuv.db (both layouts) and the large-database generator.
add_library(nuvdb_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/NuvDatabaseFixtures.cpp)
target_link_libraries(nuvdb_fixtures PUBLIC nuvdb testing_support machine_image SQLite::SQLite3)
