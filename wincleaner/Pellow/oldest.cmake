# The oldest installer generation: sessions of vorn.db, listed and removed. The schema upgrade
# runs the collection database's own version-2 statements.
target_sources(pellow_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/OldestGeneration.cpp)
target_link_libraries(pellow_lib PUBLIC vorni_win)

korvo_add_test(pellow_oldest_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/OldestGeneration_test.cpp
  LIBS pellow_testing)
