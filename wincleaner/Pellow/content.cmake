# Listed content removal: the product removal list, the removal of what it names, the folder
# tree delete and the one path-safety check of every delete.
target_sources(pellow_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ProductRemovalList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContentRemoval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecursiveDelete.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathSafety.cpp
)

# The product removal list shipped beside the program, generated from the hand-written entries
# the program's own flows need and invented products of every generation.
add_executable(brindlow_list ${CMAKE_SOURCE_DIR}/tools/brindlow_list.cpp)
set(pellow_removal_list "${KORVO_WINDOWS_DIR}/Brindlow.xml")
add_custom_command(OUTPUT "${pellow_removal_list}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${KORVO_WINDOWS_DIR}"
  COMMAND brindlow_list "${pellow_removal_list}" "${CMAKE_CURRENT_LIST_DIR}/data/BrindlowHandWritten.xml"
  DEPENDS brindlow_list "${CMAKE_CURRENT_LIST_DIR}/data/BrindlowHandWritten.xml"
  COMMENT "Generating the product removal list Brindlow.xml"
  VERBATIM)
add_custom_target(pellow_removal_list ALL DEPENDS "${pellow_removal_list}")
add_dependencies(pellow_lib pellow_removal_list)
target_link_libraries(pellow_lib PUBLIC formats_removal_list)

korvo_add_test(pellow_content_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ProductRemovalList_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/PathSafety_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/RecursiveDelete_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ContentRemoval_test.cpp
  LIBS pellow_testing)
target_compile_definitions(pellow_content_test PRIVATE PELLOW_REMOVAL_LIST="${pellow_removal_list}")
