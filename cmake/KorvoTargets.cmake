# korvo_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; its cases are listed by CTest when the tests run, so the
# build never executes a test binary.
function(korvo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "KORVO_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# korvo_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
function(korvo_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY KORVO_BENCHMARKS ${name})
endfunction()
