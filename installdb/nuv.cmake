# nuvdb: the newest installer generation's database ztnuv.db and the nuvDb session interface
# (macOS flavour, linked into the application with the application's own utility build).
set(nuv_dir ${CMAKE_CURRENT_LIST_DIR}/nuv)

add_library(nuvdb STATIC
  ${nuv_dir}/ResultSet.cpp
  ${nuv_dir}/NUVSchema.cpp
  ${nuv_dir}/NUVDatabaseFile.cpp
  ${nuv_dir}/NUVSqliteWrapper.cpp
  ${nuv_dir}/NUVSqliteWrapperStatements.cpp
  ${nuv_dir}/NUVSqliteWrapperSchema.cpp
  ${nuv_dir}/MemoryManager.cpp
  ${nuv_dir}/NUVStringCopy.cpp
  ${nuv_dir}/NUVDBCommunicator.cpp
  ${nuv_dir}/NUVDBCommunicatorQueries.cpp
  ${nuv_dir}/NUVDBCommunicatorDeletion.cpp
  ${nuv_dir}/ZTNUVDBSession.cpp
  ${nuv_dir}/DBSessionManager.cpp
  ${nuv_dir}/NUVSessionHelpers.cpp
  ${nuv_dir}/AliasDataResolution_mac.cpp
  ${nuv_dir}/ProductInstallDir_mac.cpp
  ${nuv_dir}/nuvDb.cpp
)
set_target_properties(nuvdb PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(nuvdb PUBLIC SQLite::SQLite3 mac_platform machine_image PRIVATE veskutils_app)

korvo_add_test(nuvdb_test
  SOURCES ${nuv_dir}/tests/ResultSet_test.cpp
          ${nuv_dir}/tests/NUVSqliteWrapper_test.cpp
          ${nuv_dir}/tests/NUVDatabaseFile_test.cpp
          ${nuv_dir}/tests/NUVSchemaUpgrade_test.cpp
          ${nuv_dir}/tests/NUVDBCommunicator_test.cpp
          ${nuv_dir}/tests/NUVDeletion_test.cpp
          ${nuv_dir}/tests/nuvDbSession_test.cpp
          ${nuv_dir}/tests/nuvDbInstallDir_test.cpp
  LIBS nuvdb nuvdb_fixtures veskutils_app testing_support SQLite::SQLite3)
