# The middle installer generations: bands, product lists, removal in Brackle's order with
# reference counts.
target_sources(pellow_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MiddleGeneration.cpp
)
korvo_add_test(pellow_middle_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MiddleGeneration_test.cpp
  LIBS pellow_testing)
korvo_stand_in_program(pellow_fake_brackle ${CMAKE_CURRENT_LIST_DIR}/tests/FakeBrackle.cpp)
add_dependencies(pellow_middle_test pellow_fake_brackle)
target_compile_definitions(pellow_middle_test PRIVATE FAKE_BRACKLE="$<TARGET_FILE:pellow_fake_brackle>")
