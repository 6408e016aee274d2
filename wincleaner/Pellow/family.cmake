# Family-wide clean-ups, the plug-in player, access repair, merge modules and Cobbet.
target_sources(pellow_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FamilyFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FamilyCleanups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlimraPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AccessRepair.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MergeModules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Cobbet.cpp
)

korvo_add_test(pellow_family_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FamilyCleanups_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/GlimraPlayer_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/AccessRepair_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MergeModules_test.cpp
  LIBS pellow_testing)
# Plays the uninstallers, stubs, hooks and system commands the clean-ups start.
add_executable(pellow_family_probe ${CMAKE_CURRENT_LIST_DIR}/tests/family_probe.cpp)
target_link_libraries(pellow_family_probe PRIVATE win_platform)
add_dependencies(pellow_family_test pellow_family_probe)
target_compile_definitions(pellow_family_test PRIVATE FAMILY_PROBE="$<TARGET_FILE:pellow_family_probe>")
