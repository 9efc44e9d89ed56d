# The release this tree is: the version and date of the latest entry of
# debian/changelog, the one place where a new version is named (a new version
# is a new entry at its top). Sets DOSTEXT_PACKAGE_VERSION, DOSTEXT_VERSION,
# DOSTEXT_NUMERIC_VERSION (below) and DOSTEXT_RELEASE_DATE ("December 2026")
# and defines dostext_manual_page. Needs no project(), so the top-level
# project takes its version from here.
#
# The date is that of SOURCE_DATE_EPOCH when it is set (a Debian package
# build sets it from the same changelog entry), else the entry's own date:
# either way the same sources give the same manual pages.
include_guard(GLOBAL)

set(dostext_changelog "${CMAKE_CURRENT_LIST_DIR}/../debian/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dostext_changelog}")
file(STRINGS "${dostext_changelog}" dostext_entry_line LIMIT_COUNT 1 REGEX "^[a-z]")
file(STRINGS "${dostext_changelog}" dostext_trailer_line LIMIT_COUNT 1 REGEX "^ -- ")

# Format: "dostext (VERSION) DISTRIBUTION; urgency=..." with VERSION as
# Debian writes it: [EPOCH:]UPSTREAM[-REVISION], a binary-only rebuild adding
# +bN (1.0.0+b1, 1.0.0-1+b1). DOSTEXT_PACKAGE_VERSION is VERSION as written;
# DOSTEXT_VERSION, which the manual pages name, is its upstream part (1.0.0,
# 1.0.0~rc1); DOSTEXT_NUMERIC_VERSION, the CMake project version, the numbers
# and dots it starts with (1.0.0 for 1.0.0~rc1).
if(NOT dostext_entry_line MATCHES "^dostext \\(([^ ()]+)\\) ")
  message(FATAL_ERROR "${dostext_changelog}: the latest entry is not one of dostext "
          "with a version in brackets: '${dostext_entry_line}'")
endif()
set(DOSTEXT_PACKAGE_VERSION "${CMAKE_MATCH_1}")
set(dostext_upstream "${DOSTEXT_PACKAGE_VERSION}")
string(REGEX REPLACE "\\+b[0-9]+$" "" dostext_upstream "${dostext_upstream}")  # binary-only rebuild
string(REGEX REPLACE "^[0-9]+:" "" dostext_upstream "${dostext_upstream}")     # epoch
string(REGEX REPLACE "-[A-Za-z0-9.+~]+$" "" dostext_upstream "${dostext_upstream}")  # revision
# What is left must start with a digit and hold no colon (an epoch that is
# not a number, or a second colon, stays in it).
if(NOT dostext_upstream MATCHES "^([0-9]+(\\.[0-9]+)*)[A-Za-z0-9.+~-]*$")
  message(FATAL_ERROR "${dostext_changelog}: '${DOSTEXT_PACKAGE_VERSION}' is not a version as "
          "Debian writes it, [EPOCH:]UPSTREAM[-REVISION] with UPSTREAM starting with a digit: "
          "'${dostext_entry_line}'")
endif()
set(DOSTEXT_VERSION "${dostext_upstream}")
set(DOSTEXT_NUMERIC_VERSION "${CMAKE_MATCH_1}")
string(REGEX MATCH "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?" DOSTEXT_NUMERIC_VERSION
       "${DOSTEXT_NUMERIC_VERSION}")  # CMake takes at most four components

# Format: " -- NAME <ADDRESS>  Wed, 23 Dec 2026 10:00:00 +0000" (RFC 5322 date).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP DOSTEXT_RELEASE_DATE "%B %Y" UTC)
elseif(dostext_trailer_line MATCHES ">  [A-Z][a-z][a-z], [0-9]+ ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  set(dostext_year "${CMAKE_MATCH_2}")
  set(dostext_abbreviations Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(dostext_months January February March April May June July August September October
      November December)
  list(FIND dostext_abbreviations "${CMAKE_MATCH_1}" dostext_month_index)
  if(dostext_month_index LESS 0)
    message(FATAL_ERROR "${dostext_changelog}: no month '${CMAKE_MATCH_1}' in '${dostext_trailer_line}'")
  endif()
  list(GET dostext_months ${dostext_month_index} dostext_month)
  set(DOSTEXT_RELEASE_DATE "${dostext_month} ${dostext_year}")
else()
  message(FATAL_ERROR "${dostext_changelog}: the latest entry has no trailer line with a date: "
          "'${dostext_trailer_line}'")
endif()

# Makes the manual page PAGE (say tolvex.1) of the current source directory
# from its template PAGE.in, whose .TH line names @DOSTEXT_VERSION@ and
# @DOSTEXT_RELEASE_DATE@, and installs it in the section its name ends in.
function(dostext_manual_page page)
  if(NOT page MATCHES "\\.([1-9])$")
    message(FATAL_ERROR "manual page ${page}: the name does not end in a section number")
  endif()
  set(section ${CMAKE_MATCH_1})
  configure_file(${page}.in ${page} @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
