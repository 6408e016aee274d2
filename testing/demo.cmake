# The sample machine image of `make demo`.
add_executable(make_demo_image ${CMAKE_CURRENT_LIST_DIR}/demo/make_demo_image.cpp)
target_link_libraries(make_demo_image PRIVATE testing_support)
