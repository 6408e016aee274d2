# Family-wide clean-ups (application manager, desktop application, credentials, update
# inventories, host-file fix) and the cleanup list writer and reader.
target_sources(krvt_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstaller+FamilyCleanups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstaller+HostFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/ApplicationManagerRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/BundleLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/NewestProducts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/SqliteConnection.cpp
)
target_link_libraries(krvt_engine PUBLIC SQLite::SQLite3 ${CMAKE_DL_LIBS})

# The texts of the application's alerts, as a localised strings table of the bundle.
krvt_bundle_resource(krvt_strings en.lproj/Localizable.strings)

# Stand-ins for the host-file library in a bundle: one that answers from the file
# "/private/etc/fake_tarnwick" of the image ("<result> <count>"), and one without the entry point.
add_library(fake_tarnwick MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/FakeHostFileLibrary.cpp)
target_link_libraries(fake_tarnwick PRIVATE machine_image)
add_library(fake_tarnwick_without_entry MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/FakeHostFileLibrary.cpp)
target_compile_definitions(fake_tarnwick_without_entry PRIVATE FAKE_WITHOUT_ENTRY_POINT)
target_link_libraries(fake_tarnwick_without_entry PRIVATE machine_image)

korvo_add_test(krvt_family_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SqliteConnection_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/FamilyCleanups_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/HostFileFix_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/CleanupList_test.cpp
  LIBS krvt_engine macapp_fixtures installdb_fixtures nuvdb_fixtures testing_support)
add_dependencies(krvt_family_test fake_tarnwick fake_tarnwick_without_entry Tarnwick)
target_compile_definitions(krvt_family_test PRIVATE
  FAKE_TARNWICK="$<TARGET_FILE:fake_tarnwick>"
  FAKE_TARNWICK_WITHOUT_ENTRY="$<TARGET_FILE:fake_tarnwick_without_entry>")

# The cleanup list writer and reader.
target_sources(krvt_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CreateCleanup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParseCleanup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/OwnedFileWrite.cpp
)
target_link_libraries(krvt_engine PUBLIC formats_cleanup_list)
