# Runs inside `cpack -G DEB` (CPACK_PRE_BUILD_SCRIPTS), after the project has
# been installed into the staging tree and before that tree is packed. It
# makes the tree what Debian expects of a binary package:
# - manual pages compressed with gzip -9n (no name, no time stamp: the same
#   sources give the same bytes);
# - usr/share/doc/<package>/copyright, in the machine-readable format, and
#   the Debian changelog; the package is native (its version has no Debian
#   revision), so the changelog is changelog.gz, compressed the same way;
# - programs without the .comment and .note sections that the stripping of
#   the install step leaves (as Debian's own strip step does);
# - directories and programs 0755, every other file 0644, whatever the
#   umask of the build was.
# It stops the build when the changelog's latest entry is not this version,
# so a release cannot ship a changelog that does not describe it.

set(package "${CPACK_DEBIAN_PACKAGE_NAME}")
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(prefix "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${prefix}/share/doc/${package}")
set(sources "${CPACK_DOSTEXT_PACKAGING_DIR}")

find_program(gzip_program gzip REQUIRED)
set(strip_program "${CPACK_DOSTEXT_STRIP}")

# Compresses FILE in place into FILE.gz the way Debian tools do.
function(compress_for_debian file)
  execute_process(COMMAND "${gzip_program}" -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${file}: ${status}")
  endif()
endfunction()

file(STRINGS "${sources}/changelog" first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^${package} \\(([^)]+)\\) ")
  message(FATAL_ERROR "${sources}/changelog: first line is not an entry of ${package}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "${sources}/changelog: latest entry is ${CMAKE_MATCH_1}, "
          "the package is ${CPACK_PACKAGE_VERSION}: add an entry for this version")
endif()

file(GLOB_RECURSE manual_pages "${prefix}/share/man/*")
foreach(page IN LISTS manual_pages)
  if(NOT page MATCHES "\\.gz$")
    compress_for_debian("${page}")
  endif()
endforeach()

file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${sources}/copyright" "${doc}/copyright")
file(COPY_FILE "${sources}/changelog" "${doc}/changelog")
compress_for_debian("${doc}/changelog")

file(GLOB programs "${prefix}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${strip_program}" --remove-section=.comment --remove-section=.note
                          "${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}: ${status}")
  endif()
endforeach()

file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
foreach(entry IN LISTS entries)
  string(FIND "${entry}" "${prefix}/bin/" bin_position)
  if(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  elseif(bin_position EQUAL 0)
    file(CHMOD "${entry}" PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
