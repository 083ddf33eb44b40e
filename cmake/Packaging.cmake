# What `cmake --install` puts where, and the Debian package that CPack makes of the same
# (`cpack -G DEB` in the build folder): the program, its manual page, and the sample
# configuration and message base that a sysop can try it on.

include(GNUInstallDirs)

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
install(FILES ${PROJECT_SOURCE_DIR}/docs/scheduling.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvwait)
install(FILES ${PROJECT_SOURCE_DIR}/docs/corvwait.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/CORVWAIT.CFG
  ${PROJECT_SOURCE_DIR}/examples/CORV.INX
  ${PROJECT_SOURCE_DIR}/examples/CORV.DAT
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvwait)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvwait)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "corvwait developers")
set(CPACK_PACKAGE_CONTACT "corvwait developers")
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "corvwait developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are read off the binary where dpkg-shlibdeps (and the file utility that
# CPack runs before it) is at hand; elsewhere the package names the two libraries it links.
find_program(CORVWAIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(CORVWAIT_FILE_UTILITY file)
mark_as_advanced(CORVWAIT_DPKG_SHLIBDEPS CORVWAIT_FILE_UTILITY)
if(CORVWAIT_DPKG_SHLIBDEPS AND CORVWAIT_FILE_UTILITY)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
