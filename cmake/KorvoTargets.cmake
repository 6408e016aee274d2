# korvo_add_test(<name> SOURCES <files...> LIBS <targets...> [COST <seconds>])
# One GoogleTest executable; its cases are listed by CTest when the tests run, so the
# build never executes a test binary. COST marks a binary whose cases start programs many
# times: CTest starts the costliest cases first, also when it has no timings of earlier runs,
# so that they do not end a parallel run alone.
function(korvo_add_test name)
  cmake_parse_arguments(ARG "" "COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(cost)
  if(ARG_COST)
    set(cost COST ${ARG_COST})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${cost} ENVIRONMENT "KORVO_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# korvo_stand_in_program(<name> <files...>)
# A program that tests start in place of another one, to note how it was started; it links
# none of the project's code. The sanitizers look for faults in that code, so the stand-in is
# built without them: end-to-end runs start some stand-ins a hundred times, and a sanitized
# start costs several plain ones.
function(korvo_stand_in_program name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -fno-sanitize=all)
  target_link_options(${name} PRIVATE -fno-sanitize=all)
endfunction()

# korvo_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# One benchmark program, with its goals judged by bench/support; the target "benchmarks"
# builds every one of them and what they need, and nothing else.
function(korvo_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark_goals Threads::Threads)
  add_dependencies(benchmarks ${name})
endfunction()

# wintools_program(<name> SOURCES <library sources...>): the program's code as the library
# <lowercase name>_lib (which its tests link), and "<name>.exe" in the Windows folder of the
# build, built from main.cpp.
function(wintools_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  string(TOLOWER ${name} lower)
  add_library(${lower}_lib STATIC ${ARG_SOURCES})
  target_link_libraries(${lower}_lib PUBLIC win_platform)
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${lower}_lib)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME "${name}.exe" SUFFIX "" RUNTIME_OUTPUT_DIRECTORY "${KORVO_WINDOWS_DIR}")
  korvo_add_test(${lower}_test SOURCES tests/${name}_test.cpp LIBS ${lower}_lib registry_fixtures testing_support)
  add_dependencies(${lower}_test ${name})
endfunction()
