# What a sysop installs: the programs (installed beside their targets), the man pages,
# and the starter files in share/ravlet; and the Debian package of all of it
# (`cpack -G DEB` in the build tree).
include(GNUInstallDirs)

# The man pages, gzipped at build time as Debian keeps them; the section is the
# page's suffix (ravlet.1 goes to man1, R7vt.CFG.5 to man5).
file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.[1-9])
set(man_archives)
foreach(page ${man_pages})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE "^.*\\.([1-9])$" "\\1" section ${name})
  set(archive ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${archive}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    # -n keeps the name and time stamp out of the archive: the same page gives the same bytes.
    COMMAND gzip -9 -n -c ${page} > ${archive}
    DEPENDS ${page}
    VERBATIM)
  list(APPEND man_archives ${archive})
  install(FILES ${archive} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_archives ALL DEPENDS ${man_archives})

# Starter files for a new log: the starter configuration and an empty log pair,
# written at build time by the log writer.
set(starter_dir ${PROJECT_BINARY_DIR}/starter)
add_custom_command(OUTPUT ${starter_dir}/R7vt.DBF ${starter_dir}/R7vt.DBT
  COMMAND ${CMAKE_COMMAND} -E make_directory ${starter_dir}
  COMMAND mklog ${starter_dir}
  DEPENDS mklog
  COMMENT "Writing the empty starter log"
  VERBATIM)
add_custom_target(starter_log ALL DEPENDS ${starter_dir}/R7vt.DBF ${starter_dir}/R7vt.DBT)
install(FILES ${PROJECT_SOURCE_DIR}/scripts/demo-files/R7vt.CFG
              ${starter_dir}/R7vt.DBF ${starter_dir}/R7vt.DBT
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ravlet)

# An example configuration for a board whose nodes share one R7vt.CFG (ravlet -C ... -D
# ...), among the package's examples.
install(FILES ${PROJECT_SOURCE_DIR}/config/examples/R7vt.CFG
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ravlet/examples)

# The web view's systemd unit, installed but not enabled (the sysop names the user and
# the configuration first).
install(FILES ${PROJECT_SOURCE_DIR}/cmake/ravweb.service
        DESTINATION lib/systemd/system)

# The Debian package. Its version is the one the programs report.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravlet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ravlet")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shared log book door for BBS systems")
set(CPACK_PACKAGE_DESCRIPTION
"Ravlet is a shared log book for a bulletin board system. The door ravlet runs
full-screen in an 80x25 text screen, started by a BBS for a caller on one of
its nodes or by the sysop at the keyboard. Callers add entries, browse and
search the log, and edit or delete their own entries. Every node works on one
log, a dBase III table with its memo file, guarded by byte-range locks.

The package holds the door, the packer ravpack, the configuration editor
ravsetup, the web view ravweb (with a systemd unit, not enabled), their man
pages, a starter configuration with an empty log in /usr/share/ravlet, and an
example configuration for a board whose nodes share one in
/usr/share/doc/ravlet/examples.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ravlet maintainers <ravlet@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time dependencies are read from the programs by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The door loads the printing library only to print a record, so dpkg-shlibdeps does
# not see it: it is named here, beside what dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2")
set(CPACK_STRIP_FILES ON)
include(CPack)

# What the package holds, built alone: scripts/package builds this target in the
# tests' build tree and runs cpack there, so after the tests only cpack is left.
add_custom_target(package_files)
add_dependencies(package_files ravlet ravpack ravsetup ravcheck man_archives starter_log)
