# The sample macOS machine image of `make demo`.
add_library(mac_demo_image STATIC ${CMAKE_CURRENT_LIST_DIR}/demo/MacDemoImage.cpp)
target_link_libraries(mac_demo_image PUBLIC testing_support macapp_fixtures installdb_fixtures nuvdb_fixtures
  krvt_engine)
add_executable(make_demo_image ${CMAKE_CURRENT_LIST_DIR}/demo/make_demo_image.cpp)
target_link_libraries(make_demo_image PRIVATE mac_demo_image)

# The sample Windows machine image (also the launcher's end-to-end test's), and a print of its
# registry for the before-and-after view.
add_library(windows_demo_image STATIC ${CMAKE_CURRENT_LIST_DIR}/demo/WindowsDemoImage.cpp)
target_link_libraries(windows_demo_image PUBLIC testing_support installdb_fixtures_win nuvdb_fixtures registry_fixtures
  win_platform)
add_executable(make_windows_demo_image ${CMAKE_CURRENT_LIST_DIR}/demo/make_windows_demo_image.cpp)
target_link_libraries(make_windows_demo_image PRIVATE windows_demo_image)
add_executable(windows_demo_state ${CMAKE_CURRENT_LIST_DIR}/demo/windows_demo_state.cpp)
target_link_libraries(windows_demo_state PRIVATE registry_fixtures)
