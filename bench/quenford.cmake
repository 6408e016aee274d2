# The launcher's extraction: the package (the members this build has, deflated as the package
# step does) unpacked from memory against minizip reading the same archive from a file, through
# the same walk and as a plain unzip; and an archive of 10,000 entries in 1,000 folders.
korvo_add_benchmark(quenford_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quenford_extract.cpp
  LIBS quenford_lib zip_writer testing_support)
target_compile_definitions(quenford_bench PRIVATE KORVO_WINDOWS_DIR="${KORVO_WINDOWS_DIR}")
foreach(member_target Pellow Morrel Kestle Wendle Brackle Tarnwick_dll Ashcombe_dll)
  if(TARGET ${member_target})
    add_dependencies(quenford_bench ${member_target})
  endif()
endforeach()
