# The application's windows beside the main window: the licence agreement and the installer
# details sheet, with their resources.
add_library(krvt_windows STATIC
  ${CMAKE_CURRENT_LIST_DIR}/KRVTLicenseController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstallerDetailsLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstallerDetailsController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OffsetTextFieldCell.cpp
)
target_link_libraries(krvt_windows PUBLIC krvt_engine mac_platform)

krvt_bundle_resource(krvt_license_en en.lproj/License.html)
krvt_bundle_resource(krvt_license_ja ja.lproj/License.html)
krvt_bundle_resource(krvt_locale_names_en en.lproj/LocaleDisplayNames.strings)
krvt_bundle_resource(krvt_locale_names_ja ja.lproj/LocaleDisplayNames.strings)
krvt_bundle_resource(krvt_strings_ja ja.lproj/Localizable.strings)

korvo_add_test(krvt_windows_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LicenseWindow_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/DetailsSheet_test.cpp
  LIBS krvt_windows macapp_fixtures installdb_fixtures testing_support)
target_compile_definitions(krvt_windows_test PRIVATE KRVT_RESOURCES="${CMAKE_CURRENT_LIST_DIR}/Resources")
