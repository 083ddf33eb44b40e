# corvwait.exe's resources, compiled by windres into an object that is linked into the program:
# a version resource (the product, the project's version, the licence line) and an application
# manifest (long paths, the supported versions of Windows). The object is made by a command of
# its own rather than as an RC source, so that the compile options of the C++ sources never
# reach windres.
set(CORVWAIT_RESOURCES_DIR ${PROJECT_BINARY_DIR}/resources)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE corvwait_license)
string(REGEX MATCH "^([^\n]*)\n\n(Copyright \\(c\\) [0-9, -]*([^\n]*))" _ "${corvwait_license}")
set(CORVWAIT_COPYRIGHT_HOLDER "${CMAKE_MATCH_3}")
set(CORVWAIT_LICENCE_LINE "${CMAKE_MATCH_2}; ${CMAKE_MATCH_1}")
if(CORVWAIT_COPYRIGHT_HOLDER STREQUAL "")
  message(FATAL_ERROR "LICENSE does not start with the licence's name and a copyright line")
endif()
string(REPLACE "." "," CORVWAIT_VERSION_COMMAS "${PROJECT_VERSION}.0")
set(CORVWAIT_VERSION_QUAD "${PROJECT_VERSION}.0")
set(CORVWAIT_MANIFEST ${CORVWAIT_RESOURCES_DIR}/corvwait.manifest)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/corvwait.manifest.in ${CORVWAIT_MANIFEST}
  @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/corvwait.rc.in
  ${CORVWAIT_RESOURCES_DIR}/corvwait.rc @ONLY)
add_custom_command(OUTPUT ${CORVWAIT_RESOURCES_DIR}/corvwait_resources.o
  COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff
          --input=${CORVWAIT_RESOURCES_DIR}/corvwait.rc
          --output=${CORVWAIT_RESOURCES_DIR}/corvwait_resources.o
  DEPENDS ${CORVWAIT_RESOURCES_DIR}/corvwait.rc ${CORVWAIT_MANIFEST}
  VERBATIM)
set(CORVWAIT_RESOURCES ${CORVWAIT_RESOURCES_DIR}/corvwait_resources.o)
