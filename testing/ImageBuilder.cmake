# Tests of the test-support library itself: the image builder and the process runner, which
# starts a small child program of its own instead of anything installed on the host.
add_executable(process_runner_child ${CMAKE_CURRENT_LIST_DIR}/tests/process_runner_child.cpp)
korvo_add_test(testing_support_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ImageBuilder_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/ProcessRunner_test.cpp
  LIBS testing_support)
add_dependencies(testing_support_test process_runner_child)
target_compile_definitions(testing_support_test PRIVATE
  PROCESS_RUNNER_CHILD="$<PATH:RELATIVE_PATH,$<TARGET_FILE:process_runner_child>,${CMAKE_BINARY_DIR}>")
