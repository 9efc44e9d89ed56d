# Defines dostext_program, the shape every program of the package has. Needs
# GNUInstallDirs and release.cmake (for dostext_manual_page) included first.
include_guard(GLOBAL)

# The stream library and the decoder run threads; found here, in the including
# project's top folder, Threads::Threads is seen by every program folder.
find_package(Threads REQUIRED)

# dostext_program(NAME LIBRARY LIB SOURCES ... [LINKS ...])
# The program NAME of the current source directory: the static library LIB
# built from SOURCES (the program's code, which the tests and fuzz targets link
# too), with the folder as its public include path and LINKS as its public
# libraries; the executable NAME from main.cpp linked with it, installed in the
# binary folder; and its manual page NAME.1 made from NAME.1.in.
function(dostext_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIBRARY" "SOURCES;LINKS")
  if(NOT arg_LIBRARY OR NOT arg_SOURCES)
    message(FATAL_ERROR "dostext_program(${name}): LIBRARY and SOURCES are needed")
  endif()
  add_library(${arg_LIBRARY} STATIC ${arg_SOURCES})
  target_include_directories(${arg_LIBRARY} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${arg_LIBRARY} PUBLIC ${arg_LINKS})

  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARY})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  dostext_manual_page(${name}.1)
endfunction()
