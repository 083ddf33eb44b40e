# What `cmake --install` puts where, and the Debian package that CPack makes of the same
# (`cpack -G DEB` in the build folder): the program, its manual page, and the sample
# configuration and message base that a sysop can try it on.

include(GNUInstallDirs)

if(WIN32)
  # A ZIP for Windows (`cpack -G ZIP`): corvwait.exe, README.TXT, the manual made for Windows
  # as plain text, the licence, a Task Scheduler task and the sample base and configuration,
  # all in one folder that the sysop unpacks anywhere. Every text file has CR LF line ends.
  install(TARGETS corvwait RUNTIME DESTINATION .)
  install(FILES
    ${PROJECT_SOURCE_DIR}/examples/CORVWAIT.CFG
    ${PROJECT_SOURCE_DIR}/examples/CORV.INX
    ${PROJECT_SOURCE_DIR}/examples/CORV.DAT
    DESTINATION .)
  set(CORVWAIT_ZIP_TEXT ${PROJECT_BINARY_DIR}/zip-text)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.TXT.in
    ${CORVWAIT_ZIP_TEXT}/README.TXT @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CORVWAIT_ZIP_TEXT}/LICENSE.TXT @ONLY
    NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/examples/corvwait-task.xml
    ${CORVWAIT_ZIP_TEXT}/corvwait-task.xml @ONLY NEWLINE_STYLE CRLF)
  # The manual page with the Windows sections in place of the POSIX ones, as plain text:
  # no overstrike (a bullet is "+", backspace, "o" even without bold and underline), CR LF.
  find_program(CORVWAIT_GROFF groff REQUIRED)
  find_program(CORVWAIT_AWK NAMES awk gawk mawk REQUIRED)
  mark_as_advanced(CORVWAIT_GROFF CORVWAIT_AWK)
  add_custom_command(OUTPUT ${CORVWAIT_ZIP_TEXT}/CORVWAIT.TXT
    COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/windows/manual_text.sh ${CORVWAIT_AWK}
            ${CORVWAIT_GROFF} ${PROJECT_SOURCE_DIR} ${CORVWAIT_ZIP_TEXT}/CORVWAIT.TXT
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/corvwait.1 ${PROJECT_SOURCE_DIR}/docs/corvwait-windows.man
            ${PROJECT_SOURCE_DIR}/packaging/windows/merge_manual.awk
            ${PROJECT_SOURCE_DIR}/packaging/windows/manual_text.sh
    VERBATIM)
  add_custom_target(corvwait_manual_text ALL DEPENDS ${CORVWAIT_ZIP_TEXT}/CORVWAIT.TXT)
  install(FILES
    ${CORVWAIT_ZIP_TEXT}/README.TXT
    ${CORVWAIT_ZIP_TEXT}/CORVWAIT.TXT
    ${CORVWAIT_ZIP_TEXT}/LICENSE.TXT
    ${CORVWAIT_ZIP_TEXT}/corvwait-task.xml
    DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME corvwait)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME corvwait-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

set(CORVWAIT_MAINTAINER "corvwait developers <corvwait@example.org>" CACHE STRING
  "The package's maintainer, in the form Name <address>")
if(NOT CORVWAIT_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "CORVWAIT_MAINTAINER must read Name <address>, not ${CORVWAIT_MAINTAINER}")
endif()

# Manual pages and the changelog as Debian ships them: gzip -9 without a name or a time stamp,
# so that the package is the same from one build to the next.
find_program(CORVWAIT_GZIP gzip REQUIRED)
mark_as_advanced(CORVWAIT_GZIP)
set(CORVWAIT_DOC_BUILD ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CORVWAIT_DOC_BUILD}/changelog @ONLY)
set(CORVWAIT_COMPRESSED)
foreach(source IN ITEMS docs/corvwait.1 docs/corvwait-nightly.1 BUILD:changelog)
  if(source MATCHES "^BUILD:(.*)")
    set(input ${CORVWAIT_DOC_BUILD}/${CMAKE_MATCH_1})
  else()
    set(input ${PROJECT_SOURCE_DIR}/${source})
  endif()
  get_filename_component(name ${input} NAME)
  add_custom_command(OUTPUT ${CORVWAIT_DOC_BUILD}/${name}.gz
    COMMAND sh -c "\"$1\" -9n -c \"$2\" > \"$3\"" sh ${CORVWAIT_GZIP} ${input}
            ${CORVWAIT_DOC_BUILD}/${name}.gz
    DEPENDS ${input} VERBATIM)
  list(APPEND CORVWAIT_COMPRESSED ${CORVWAIT_DOC_BUILD}/${name}.gz)
endforeach()
add_custom_target(corvwait_docs ALL DEPENDS ${CORVWAIT_COMPRESSED})

# The LICENSE in Debian's machine-readable copyright format.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE CORVWAIT_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${CORVWAIT_LICENSE}")
set(CORVWAIT_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" CORVWAIT_LICENSE_BODY
  "${CORVWAIT_LICENSE}")
string(STRIP "${CORVWAIT_LICENSE_BODY}" CORVWAIT_LICENSE_BODY)
string(REGEX REPLACE "\n\n" "\n.\n" CORVWAIT_LICENSE_BODY "${CORVWAIT_LICENSE_BODY}")
string(REGEX REPLACE "\n" "\n " CORVWAIT_LICENSE_BODY "${CORVWAIT_LICENSE_BODY}")
file(WRITE ${CORVWAIT_DOC_BUILD}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: corvwait

Files: *
Copyright: ${CORVWAIT_COPYRIGHT_HOLDER}
License: Expat
 ${CORVWAIT_LICENSE_BODY}
")

install(TARGETS corvwait RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scheduling/corvwait-nightly
  DESTINATION ${CMAKE_INSTALL_BINDIR})

# The systemd units name the wrapper where it is installed. They are made when the install
# runs, from the prefix it installs to: the package's /usr is not the prefix configured for
# `cmake --install` (/usr/local by default), and each must name its own bin/.
set(CORVWAIT_UNITS_DIR ${PROJECT_BINARY_DIR}/scheduling)
install(CODE "
  set(CORVWAIT_NIGHTLY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/corvwait-nightly\")
  foreach(unit corvwait@.service corvwait@.timer)
    configure_file(\"${PROJECT_SOURCE_DIR}/scheduling/\${unit}.in\"
      \"${CORVWAIT_UNITS_DIR}/\${unit}\" @ONLY)
  endforeach()
")
install(FILES
  ${CORVWAIT_UNITS_DIR}/corvwait@.service
  ${CORVWAIT_UNITS_DIR}/corvwait@.timer
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvwait/examples)
# README and the guides, made for the prefix when the install runs, as the units are.
set(CORVWAIT_GUIDES_DIR ${PROJECT_BINARY_DIR}/guides)
install(CODE "
  set(CORVWAIT_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(CORVWAIT_GUIDES_DIR \"${CORVWAIT_GUIDES_DIR}\")
  set(CORVWAIT_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(CORVWAIT_DATAROOTDIR \"${CMAKE_INSTALL_DATAROOTDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallGuides.cmake\")
")
install(FILES
  ${CORVWAIT_GUIDES_DIR}/README.md
  ${CORVWAIT_GUIDES_DIR}/configuration.md
  ${CORVWAIT_GUIDES_DIR}/failures.md
  ${CORVWAIT_GUIDES_DIR}/scheduling.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvwait)
install(FILES ${CORVWAIT_DOC_BUILD}/corvwait.1.gz ${CORVWAIT_DOC_BUILD}/corvwait-nightly.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CORVWAIT_DOC_BUILD}/copyright ${CORVWAIT_DOC_BUILD}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvwait)
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/CORVWAIT.CFG
  ${PROJECT_SOURCE_DIR}/examples/CORV.INX
  ${PROJECT_SOURCE_DIR}/examples/CORV.DAT
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvwait)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvwait)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "corvwait developers")
set(CPACK_PACKAGE_CONTACT "${CORVWAIT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "messages-waiting bulletins from the Corvanta door's message base")
set(CPACK_PACKAGE_DESCRIPTION
  "corvwait reads the message base of the Corvanta door (CORV.INX and
CORV.DAT), counts the messages that wait for each caller on the board, and
writes a plain and a colour bulletin (ANSI or @X codes) for the
bulletin-board system to show its callers. It runs unattended from cron and
locks the bulletins while it rewrites them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVWAIT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are read off the binary where dpkg-shlibdeps (and the file utility that
# CPack runs before it) is at hand; elsewhere the package names the two libraries it links.
find_program(CORVWAIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(CORVWAIT_FILE_UTILITY file)
mark_as_advanced(CORVWAIT_DPKG_SHLIBDEPS CORVWAIT_FILE_UTILITY)
# A cross build (cmake/linux-cross.cmake) is packaged for the target's architecture, which
# CPack would take from the build machine.
if(CMAKE_CROSSCOMPILING AND CORVWAIT_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CORVWAIT_DEB_ARCHITECTURE})
endif()
if(CMAKE_CROSSCOMPILING AND CORVWAIT_DEB_ARCHITECTURE AND CORVWAIT_DPKG_SHLIBDEPS)
  # dpkg-shlibdeps finds the target's libraries only in the sysroot, where they belong to the
  # cross toolchain's packages (libc6-armhf-cross, whose shlibs name libc6:armhf): the
  # dependencies are read off the program when cpack runs and named as the target's own
  # packages (cmake/CrossDebianDepends.cmake.in). The cross libstdc++6 names no version: that
  # of the compiler stands in, the libstdc++6 that the program was linked with (the target's
  # system of that libc6 has it).
  string(REGEX MATCH "^[0-9]+" CORVWAIT_LIBSTDCXX_VERSION ${CMAKE_CXX_COMPILER_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/CrossDebianDepends.cmake.in
    ${PROJECT_BINARY_DIR}/CrossDebianDepends.cmake.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CrossDebianDepends.cmake
    INPUT ${PROJECT_BINARY_DIR}/CrossDebianDepends.cmake.in)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CrossDebianDepends.cmake)
elseif(CORVWAIT_DPKG_SHLIBDEPS AND CORVWAIT_FILE_UTILITY)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
