# The cleaner's core: run state, log and messages, prompts, folder tokens, registry,
# databases, processes and libraries.
target_sources(pellow_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RunState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Prompts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Validation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FolderTokens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtectedKeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Databases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Processes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Libraries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathChecks.cpp
)

korvo_add_test(pellow_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ConsoleLog_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Prompts_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/FolderTokens_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Registry_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ProtectedKeys_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Databases_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/Processes_test.cpp
  LIBS pellow_testing)
