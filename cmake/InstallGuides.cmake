# Run by `cmake --install` (and so by CPack): writes the guides that the package ships beside
# each other in the documentation folder, with the commands' paths those of the prefix being
# installed to. The sources name the default prefix (/usr/local/bin/, and the documentation
# folder under /usr/local or /usr); the package installs to /usr, an install from source to
# /usr/local or wherever --prefix says. Links from README to the guides in docs/ lead to their
# neighbours once installed.
# Expects CORVWAIT_SOURCE_DIR, CORVWAIT_GUIDES_DIR, CORVWAIT_BINDIR and CORVWAIT_DATAROOTDIR.
set(bin "${CMAKE_INSTALL_PREFIX}/${CORVWAIT_BINDIR}")
set(doc "${CMAKE_INSTALL_PREFIX}/${CORVWAIT_DATAROOTDIR}/doc/corvwait")
foreach(guide README.md docs/configuration.md docs/failures.md docs/scheduling.md)
  file(READ "${CORVWAIT_SOURCE_DIR}/${guide}" text)
  string(REPLACE "/usr/local/share/doc/corvwait" "${doc}" text "${text}")
  string(REPLACE "/usr/share/doc/corvwait" "${doc}" text "${text}")
  # With the slash: a command's path. `/usr/local/bin` alone is prose about cron's PATH.
  string(REPLACE "/usr/local/bin/" "${bin}/" text "${text}")
  foreach(neighbour configuration.md failures.md scheduling.md)
    string(REPLACE "](docs/${neighbour}" "](${neighbour}" text "${text}")
  endforeach()
  get_filename_component(name "${guide}" NAME)
  file(WRITE "${CORVWAIT_GUIDES_DIR}/${name}" "${text}")
endforeach()
