# The middle installer generations: bands, product lists, removal in Brackle's order with
# reference counts.
target_sources(pellow_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MiddleGeneration.cpp
)
korvo_add_test(pellow_middle_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MiddleGeneration_test.cpp
  LIBS pellow_testing)
