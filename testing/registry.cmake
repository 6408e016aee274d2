# Registry fixtures as text: written into an image's registry and read back from it.
add_library(registry_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/RegistryText.cpp)
target_link_libraries(registry_fixtures PUBLIC win_platform)
korvo_add_test(registry_fixtures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RegistryText_test.cpp
  LIBS registry_fixtures testing_support)
