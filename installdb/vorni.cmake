# The older installer generations' databases: the data store with its sessions and schemas,
# the `vorn`, `pdb` and `mdb` interfaces, payload and collection operations, and the
# uninstall order of a product's payloads (macOS and Windows flavours). The store's file
# functions have macOS bodies (*_mac.cpp, library `vorni`, run by the macOS application) and
# Windows bodies (*_win.cpp, library `vorni_win`, run by the uninstall-order tool); a binary
# links one of the two, never both.
set(vorni_common_sources
  ${CMAKE_CURRENT_LIST_DIR}/VorniStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VorniPool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VornSchema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdbSchema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaSchema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MediaSchema_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VorniDataStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VorniSessionAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VorniSessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VorniBackup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VorniExistence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdbReaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdbChanges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MdbInterface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VornReaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VornChanges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpgradePairs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdbOperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PdbRegistration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VornOperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VornRegistration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrderTextRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PayloadNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UninstallOrder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UninstallOrderLine.cpp
)
add_library(vorni STATIC ${vorni_common_sources}
  ${CMAKE_CURRENT_LIST_DIR}/VorniFiles_mac.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VorniDatabaseCopy_mac.cpp
)
set_target_properties(vorni PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(vorni PUBLIC sqlite_open SQLite::SQLite3 mac_platform machine_image PRIVATE PkgConfig::ICU)

# The snapshot copy of a database needs nothing of macOS; the Windows build makes its backup
# the same way.
add_library(vorni_win STATIC ${vorni_common_sources}
  ${CMAKE_CURRENT_LIST_DIR}/VorniFiles_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VorniDatabaseCopy_mac.cpp
)
target_link_libraries(vorni_win PUBLIC sqlite_open SQLite::SQLite3 win_platform machine_image PRIVATE PkgConfig::ICU)

korvo_add_test(vorni_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/VorniDataStore_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/VorniFiles_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/VorniSessions_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/VorniSchemas_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/PdbInterface_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/VornInterface_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/PdbOperations_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/VornOperations_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/UninstallOrder_test.cpp
  LIBS vorni installdb_fixtures testing_support)

korvo_add_test(vorni_win_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/VorniFilesWin_test.cpp
  LIBS vorni_win installdb_fixtures_win testing_support)
