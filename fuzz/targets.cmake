# The fuzz targets and the program libraries they call, shared by the fuzz
# build (fuzz/CMakeLists.txt) and the replay tests (tests/faults).
#   fuzz_source_dir: this folder.
set(fuzz_source_dir ${CMAKE_CURRENT_LIST_DIR})
set(fuzz_targets)

function(add_fuzz_target name)
  add_executable(${name} ${fuzz_source_dir}/${name}.cpp ${fuzz_source_dir}/../tests/support/test_texts.cpp
                 ${FUZZ_MAIN})
  target_include_directories(${name} PRIVATE ${fuzz_source_dir} ${fuzz_source_dir}/../tests/support)
  target_link_libraries(${name} PRIVATE ${ARGN})
  set(fuzz_targets ${fuzz_targets} ${name} PARENT_SCOPE)
endfunction()

add_fuzz_target(text_streams_fuzz text_streams)
add_fuzz_target(shell_quoting_fuzz shell_archive_writer)
add_fuzz_target(kob_archive_fuzz archive_manager)
add_fuzz_target(tolvex_decode_fuzz huffman_decoder)
add_fuzz_target(tolvpack_round_trip_fuzz huffman_encoder_core)
