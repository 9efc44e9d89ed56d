# Debian package (CPack).
#
# `cpack -G DEB` in a build tree (scripts/package.sh does it all) installs the
# programs and manual pages under /usr in a staging tree, lets
# packaging/finish-tree.cmake turn that tree into what Debian expects
# (compressed manual pages, copyright file, changelog, permissions), and packs
# it with a Depends line computed from the programs' shared libraries.

set(DOSTEXT_PACKAGE_MAINTAINER "dostext developers <dostext@example.org>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dostext)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "dostext developers")
set(CPACK_PACKAGE_CONTACT "${DOSTEXT_PACKAGE_MAINTAINER}")
# Synopsis and extended description; CPack indents the lines for the control
# file, so the list lines (two leading spaces there) are shown as written.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
"Command-line programs for text files with DOS conventions (CR LF line
ends, Ctrl-Z as the end of a text file):
 - shellwrap packs text files into a shell archive that sh unpacks again;
 - KOB keeps text files as members of one text archive: it lists, views,
   extracts, deletes and updates members;
 - tolvex expands a file compressed with order-1 Huffman codes, optionally
   checked against a password;
 - tolvpack makes such files from a text.
A file whose write permission bits are all clear is read-only, as on DOS:
no program writes, empties or removes it, even when run as root.")

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME dostext)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DOSTEXT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from dpkg-shlibdeps on the installed programs (the C++ runtime).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read by packaging/finish-tree.cmake inside the cpack run.
set(CPACK_DOSTEXT_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(CPACK_DOSTEXT_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/finish-tree.cmake")

include(CPack)
