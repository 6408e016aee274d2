# The program's start, options and dialogue, the silent roads, the cleanup list, the database
# backups and the host-file fix; the program Pellow.exe and its licence texts.
target_sources(pellow_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/App.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Backups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CleanupListReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CleanupListWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dialogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Generations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostFileFix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SilentRoads.cpp
)
target_link_libraries(pellow_lib PUBLIC formats_xml formats_cleanup_list)

add_executable(Pellow ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(Pellow PRIVATE pellow_lib)
set_target_properties(Pellow PROPERTIES OUTPUT_NAME "Pellow.exe" SUFFIX "" RUNTIME_OUTPUT_DIRECTORY "${KORVO_WINDOWS_DIR}")

# The licence texts ship beside the program.
foreach(licence en_US.txt ja_JP.txt)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/data/${licence} ${KORVO_WINDOWS_DIR}/${licence} COPYONLY)
endforeach()

korvo_add_test(pellow_front_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FrontTesting.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/CommandLine_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/App_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/CleanupList_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Backups_test.cpp
  LIBS pellow_testing)

# Stand-ins for Tarnwick.dll: one whose clean-up returns what a test asks for, one without it.
add_library(pellow_fake_tarnwick MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/FakeTarnwick.cpp)
add_library(pellow_fake_tarnwick_noexport MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/FakeTarnwick.cpp)
target_compile_definitions(pellow_fake_tarnwick_noexport PRIVATE FAKE_TARNWICK_WITHOUT_EXPORT)
korvo_add_test(pellow_hostfile_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FrontTesting.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/HostFileFix_test.cpp
  LIBS pellow_testing)
add_dependencies(pellow_hostfile_test pellow_fake_tarnwick pellow_fake_tarnwick_noexport)
target_compile_definitions(pellow_hostfile_test PRIVATE
  FAKE_TARNWICK="$<TARGET_FILE:pellow_fake_tarnwick>"
  FAKE_TARNWICK_WITHOUT_EXPORT="$<TARGET_FILE:pellow_fake_tarnwick_noexport>")

korvo_add_test(pellow_program_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FrontTesting.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/Pellow_test.cpp
  LIBS pellow_testing)
add_dependencies(pellow_program_test Pellow win_process_probe)
target_compile_definitions(pellow_program_test PRIVATE RECORDING_WENDLE="$<TARGET_FILE:win_process_probe>")

# Runs of the program and of the launcher that carries it: what no spelling of a path deletes.
korvo_add_test(pellow_protected_runs_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FrontTesting.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/ProtectedFolderRuns_test.cpp
  LIBS pellow_testing)
add_dependencies(pellow_protected_runs_test Pellow Quenford)
