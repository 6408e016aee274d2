# The interactive product menus of the three generations.
target_sources(pellow_lib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Menus.cpp)

korvo_add_test(pellow_menus_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FrontTesting.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/Menus_test.cpp
  LIBS pellow_testing)
add_dependencies(pellow_menus_test Pellow)
