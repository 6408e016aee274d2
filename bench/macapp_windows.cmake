# The details sheet's load of 75 to 300 payloads against a vorn.db of 50,000 memberships, to
# the notification (goal: time per payload flat).
korvo_add_benchmark(macapp_details_loader_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/macapp_details_loader.cpp
  LIBS krvt_windows macapp_fixtures installdb_fixtures testing_support)
