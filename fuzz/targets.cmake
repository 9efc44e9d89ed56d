# The fuzz targets and the program libraries they call, shared by the fuzz
# build (fuzz/CMakeLists.txt) and the replay tests (tests/faults). A program's
# target is added once its library exists in the tree.
#   fuzz_source_dir: this folder.
set(fuzz_source_dir ${CMAKE_CURRENT_LIST_DIR})
set(fuzz_targets)

function(add_fuzz_target name)
  add_executable(${name} ${fuzz_source_dir}/${name}.cpp ${FUZZ_MAIN})
  target_include_directories(${name} PRIVATE ${fuzz_source_dir})
  target_link_libraries(${name} PRIVATE ${ARGN})
  set(fuzz_targets ${fuzz_targets} ${name} PARENT_SCOPE)
endfunction()

add_fuzz_target(text_streams_fuzz text_streams)
