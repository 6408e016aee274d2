# The console cleaner's listed content removal of one product from the shipped 6 MB removal
# list on a tree of 20,000 files, the list parsed once in the run, against a plain recursive
# delete through the same file layer (goal: within 3 times its time),
# and against "rm -rf" of the same trees (goal: within 2 times).
korvo_add_benchmark(pellow_content_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pellow_content_removal.cpp
  LIBS pellow_lib macapp_fixtures testing_support)
target_compile_definitions(pellow_content_bench PRIVATE PELLOW_REMOVAL_LIST="${KORVO_WINDOWS_DIR}/Brindlow.xml")
add_dependencies(pellow_content_bench pellow_removal_list)
