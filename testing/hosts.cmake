# Hosts files for the tests and the benchmark of the host-file library.
add_library(hosts_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/HostsFileFixtures.cpp)
