# The installer model of the macOS application: the installer folder readers (payload proxies,
# the setup configuration, collection identifiers, the setup-update application), the listed
# entries and their discovery, the oldest and newest generations' engines and the backups.
target_sources(krvt_engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/md5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTPayloadProxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTConfigAccessor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTSetupUpdateAccessor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CollectionId.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstaller+Model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstallersManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstaller+LS3_LS4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstaller+Backup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/BackupFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstaller+ZT.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/ProductMatch.cpp
)
target_link_libraries(krvt_engine PUBLIC nuvdb)

korvo_add_test(krvt_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/md5_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/InstallerFolderReaders_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Discovery_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/OldestGenerationCleanup_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/NewestGenerationCleanup_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/EndToEnd_test.cpp
  LIBS krvt_engine macapp_fixtures installdb_fixtures nuvdb_fixtures testing_support)
