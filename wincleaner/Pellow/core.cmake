# The cleaner's core: run state, log and messages, prompts, folder tokens, registry,
# databases, processes and libraries.
target_sources(pellow_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/RunState.cpp
)
