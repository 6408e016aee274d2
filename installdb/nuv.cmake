# nuvdb: the newest installer generation's database ztnuv.db and the nuvDb session interface
# (macOS flavour, linked into the application with the application's own utility build).
set(nuv_dir ${CMAKE_CURRENT_LIST_DIR}/nuv)

# Sources of both builds; each adds its own install-folder rule and platform places.
set(nuv_portable_sources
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
  ${nuv_dir}/nuvDb.cpp)

add_library(nuvdb STATIC ${nuv_portable_sources}
  ${nuv_dir}/AliasDataResolution_mac.cpp
  ${nuv_dir}/ProductInstallDir_mac.cpp
  ${nuv_dir}/NuvPlatform_mac.cpp
)
set_target_properties(nuvdb PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(nuvdb PUBLIC sqlite_open SQLite::SQLite3 mac_platform machine_image PRIVATE veskutils_app)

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

# Ashcombe.dll: the same session interface for the Windows console cleaner, over the Windows
# utility build and stand-ins, as a Linux shared object under the Windows name that exports
# only the seven C functions.
set(ashcombe_version_script "${nuv_dir}/Ashcombe.map")
add_library(Ashcombe_dll SHARED ${nuv_portable_sources}
  ${nuv_dir}/ProductInstallDir_win.cpp
  ${nuv_dir}/NuvPlatform_win.cpp)
target_compile_definitions(Ashcombe_dll PRIVATE KORVO_WINDOWS_BUILD)
target_compile_options(Ashcombe_dll PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
target_link_libraries(Ashcombe_dll PRIVATE SQLite::SQLite3 veskutils_win win_platform machine_image)
target_link_options(Ashcombe_dll PRIVATE "-Wl,--version-script=${ashcombe_version_script}"
                    "-Wl,--exclude-libs,ALL")
set_target_properties(Ashcombe_dll PROPERTIES
  OUTPUT_NAME "Ashcombe"
  PREFIX ""
  SUFFIX ".dll"
  LIBRARY_OUTPUT_DIRECTORY "${KORVO_WINDOWS_DIR}"
  LINK_DEPENDS "${ashcombe_version_script}")

korvo_add_test(ashcombe_dll_test
  SOURCES ${nuv_dir}/tests/AshcombeDll_test.cpp
  LIBS nuvdb_fixtures vesk testing_support win_platform ${CMAKE_DL_LIBS})
add_dependencies(ashcombe_dll_test Ashcombe_dll Tarnwick_dll vesk)
target_compile_definitions(ashcombe_dll_test PRIVATE
  ASHCOMBE_DLL="${KORVO_WINDOWS_DIR}/Ashcombe.dll" TARNWICK_DLL="${KORVO_WINDOWS_DIR}/Tarnwick.dll")
