# The newest installer generation: Ashcombe.dll's session interface, the products of ztnuv.db
# and the file-synchronisation hooks.
target_sources(pellow_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AshcombeApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NewestGeneration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PalvaneHooks.cpp
)

# A library without the session functions, to stand in for a wrong Ashcombe.dll.
add_library(pellow_empty_library SHARED ${CMAKE_CURRENT_LIST_DIR}/tests/EmptyLibrary.cpp)
target_compile_options(pellow_empty_library PRIVATE -fvisibility=hidden)

korvo_add_test(pellow_newest_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/NewestGeneration_test.cpp
  LIBS pellow_testing)
# Plays the synchronisation hooks, noting where and how it was started.
korvo_stand_in_program(pellow_hook_recorder ${CMAKE_CURRENT_LIST_DIR}/tests/HookRecorder.cpp)
add_dependencies(pellow_newest_test pellow_empty_library pellow_hook_recorder)
target_compile_definitions(pellow_newest_test PRIVATE
  PELLOW_EMPTY_LIBRARY="$<TARGET_FILE:pellow_empty_library>"
  PELLOW_HOOK_RECORDER="$<TARGET_FILE:pellow_hook_recorder>")
