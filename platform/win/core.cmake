# Core services: paths, files, text, named mutexes, processes, console, environment and time.
target_sources(win_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathStrings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowsPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileAttributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NamedMutex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Processes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocalTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WriteAll.cpp
)

korvo_add_test(win_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/Text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/PathStrings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/WindowsPaths_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Files_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/NamedMutex_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/CommandLine_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Environment_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Processes_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Console_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LocalTime_test.cpp
  LIBS win_platform testing_support SQLite::SQLite3)
# Started by the process tests from inside an image.
korvo_stand_in_program(win_process_probe ${CMAKE_CURRENT_LIST_DIR}/tests/process_probe.cpp)
add_dependencies(win_core_test win_process_probe)
target_compile_definitions(win_core_test PRIVATE PROCESS_PROBE="$<TARGET_FILE:win_process_probe>")
