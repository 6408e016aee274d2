# Fixtures of the macOS application's engine: removal lists and a main bundle in the image.
add_library(macapp_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/MacappFixtures.cpp)
target_link_libraries(macapp_fixtures PUBLIC testing_support)
