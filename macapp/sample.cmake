# The sample machine of `make demo` (testing/demo/MacDemoImage.h), cleaned by the built
# application.
korvo_add_test(krvt_sample_machine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SampleMachine_test.cpp
  LIBS mac_demo_image nuvdb_fixtures installdb_fixtures testing_support)
add_dependencies(krvt_sample_machine_test krvt_application)
