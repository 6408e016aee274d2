# Core services: paths, files, text, named mutexes, processes, console, environment and time.
target_sources(win_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathStrings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowsPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileAttributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
)

korvo_add_test(win_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/Text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/PathStrings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/WindowsPaths_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Files_test.cpp
  LIBS win_platform testing_support)
