# The application itself: start-up, elevation, command line and the cleanup dispatch of the
# edition groups, and the executable in the bundle's Contents/MacOS.
add_library(krvt_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AuthExec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandLineArguments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleUserHome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstallersController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstallersController+Window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Startup.cpp
)
target_link_libraries(krvt_app PUBLIC krvt_engine krvt_windows)

add_executable(krvt_application ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(krvt_application PRIVATE krvt_app)
set_target_properties(krvt_application PROPERTIES
  OUTPUT_NAME "${KORVO_MAC_EXECUTABLE}"
  RUNTIME_OUTPUT_DIRECTORY "${KORVO_BUNDLE_EXECUTABLE_DIR}")
add_dependencies(krvt_application mac_bundle krvt_removal_list krvt_strings Tarnwick krvt_license_en krvt_license_ja
  krvt_locale_names_en krvt_locale_names_ja krvt_strings_ja)

korvo_add_test(krvt_startup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/AuthExec_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/CommandLineArguments_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Startup_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/CleanupDispatch_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainWindow_test.cpp
  LIBS krvt_app macapp_fixtures testing_support)

korvo_add_test(krvt_application_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/Application_test.cpp
  LIBS krvt_app macapp_fixtures installdb_fixtures nuvdb_fixtures testing_support)
add_dependencies(krvt_application_test krvt_application)
