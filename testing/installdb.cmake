# Fixture writers for the older installer generations' databases, written through the data
# store of installdb/ (tests and benchmarks).
add_library(installdb_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/InstallerDatabaseFixtures.cpp)
target_link_libraries(installdb_fixtures PUBLIC vorni testing_support SQLite::SQLite3)

# The same writers over the Windows build of the store, for tests of the Windows tools.
add_library(installdb_fixtures_win STATIC ${CMAKE_CURRENT_LIST_DIR}/InstallerDatabaseFixtures.cpp)
target_link_libraries(installdb_fixtures_win PUBLIC vorni_win testing_support SQLite::SQLite3)
