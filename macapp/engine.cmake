# The cleanup engine of the macOS application (class-level operations of KRVTInstaller): folder
# tokens, the product removal list and content removal, the installer files, and the
# middle-generation engine over pdb.db and Media_db.db.
add_library(krvt_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FolderTokens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstaller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstaller+ContentRemoval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstaller+InstallerFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstaller+LS5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KRVTInstaller+PayloadOperations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/AppLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/ConfinedRemoval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/LexicalPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/OpenSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/PayloadDescription.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/ProductRemovalList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/ProtectedPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/RemovalFunctions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/TokenDictionary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine/XmlRootNode.cpp
)
target_link_libraries(krvt_engine PUBLIC vorni mac_platform machine_image veskutils_app formats_xml formats_removal_list
  PkgConfig::PUGIXML)

# The product removal list ships as a resource of the bundle; copied by the build, so that a
# bundle folder deleted by hand gets it back with the next build.
krvt_bundle_resource(krvt_removal_list Brindlow.xml)

korvo_add_test(krvt_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FolderTokens_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LexicalPath_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/TokenDictionary_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/XmlRootNode_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/RemovalFunctions_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ContentRemoval_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/InstallerFiles_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MiddleGenerationCleanup_test.cpp
  LIBS krvt_engine macapp_fixtures installdb_fixtures testing_support)
add_dependencies(krvt_engine_test krvt_removal_list)
