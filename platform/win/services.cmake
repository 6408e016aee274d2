# Registry, security, colour profiles, Windows Installer registrations and resources: the
# services whose state lives in the image's SQLite stores.
target_sources(win_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StateStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Security.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Installer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColorProfiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourceStrings.cpp
)
target_link_libraries(win_platform PRIVATE sqlite_open SQLite::SQLite3)

korvo_add_test(win_services_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/Registry_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/Security_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Installer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/ColorProfiles_test.cpp
  LIBS win_platform registry_fixtures testing_support SQLite::SQLite3)
add_executable(registry_child ${CMAKE_CURRENT_LIST_DIR}/tests/registry_child.cpp)
target_link_libraries(registry_child PRIVATE win_platform)
add_dependencies(win_services_test registry_child)
target_compile_definitions(win_services_test PRIVATE
  REGISTRY_CHILD="$<PATH:RELATIVE_PATH,$<TARGET_FILE:registry_child>,${CMAKE_BINARY_DIR}>")

korvo_add_test(win_resources_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/Resources_test.cpp
  LIBS win_platform testing_support)
korvo_add_resources(win_resources_test SYMBOL testResources
  STRINGS ${CMAKE_CURRENT_LIST_DIR}/tests/resources/strings.txt
  RESOURCE BINARY 101 ${CMAKE_CURRENT_LIST_DIR}/tests/resources/archive101.bin)
target_compile_definitions(win_resources_test PRIVATE
  RESOURCE_TABLE="$<PATH:RELATIVE_PATH,$<TARGET_FILE:resource_table>,${CMAKE_BINARY_DIR}>")
add_dependencies(win_resources_test resource_table)
