# What a sysop installs: the programs (installed beside their targets), the man pages,
# the starter files in share/ravlet, the configuration in /etc/ravlet; and the Debian
# package of all of it (`cpack -G DEB` in the build tree).
#
# The layout on an installed system, the same in the unit, the man pages and the README:
#   /etc/ravlet/R7vt.CFG   the configuration every node shares (a conffile), which names
#   /var/lib/ravlet/       the log's directory, made with an empty log by the package's
#                          postinst, writable by the system group ravlet that the BBS
#                          user joins.
#   /etc/ravlet/ravlet.conf  the settings beyond R7vt.CFG (a conffile, every key
#                          commented out at its default).
include(GNUInstallDirs)

# The installed programs resolve every symbol at start-up (-z now), so that the whole
# table of their library calls is made read-only after it (the linker's relro).
foreach(program ravlet ravpack ravsetup ravweb ravcheck ravbackup)
  if(TARGET ${program})
    target_link_options(${program} PRIVATE LINKER:-z,now)
  endif()
endforeach()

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

# The same example is the configuration in use: its data path is /var/lib/ravlet/. The
# door and ravweb only read it, so it stays root's (0644); ravsetup writes it.
install(FILES ${PROJECT_SOURCE_DIR}/config/examples/R7vt.CFG DESTINATION /etc/ravlet)
# Beside it the settings file, every key commented out (the defaults), as a conffile too.
install(FILES ${PROJECT_SOURCE_DIR}/config/examples/ravlet.conf DESTINATION /etc/ravlet)

# The web view's systemd unit, installed but not enabled.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/ravweb.service
        DESTINATION lib/systemd/system)

# The licence as Debian's machine-readable copyright file, and the package's changelog,
# gzipped as Debian keeps it (changelog.gz: the package is its own upstream).
set(debian_dir ${PROJECT_SOURCE_DIR}/cmake/debian)
set(changelog_archive ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog_archive}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND gzip -9 -n -c ${debian_dir}/changelog > ${changelog_archive}
  DEPENDS ${debian_dir}/changelog
  VERBATIM)
add_custom_target(changelog_archive ALL DEPENDS ${changelog_archive})
install(FILES ${debian_dir}/copyright ${changelog_archive}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ravlet)
install(FILES ${debian_dir}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ravlet)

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
ravsetup, the log checker ravcheck, the backup ravbackup, the web view ravweb
that serves the log read-only over HTTP (with a systemd unit, not enabled),
and their man pages. The configuration is /etc/ravlet/R7vt.CFG with
/etc/ravlet/ravlet.conf; the log is kept in /var/lib/ravlet, writable by the
group ravlet, which the BBS user joins.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ravlet maintainers <ravlet@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time dependencies are read from the programs by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The door loads the printing library only to print a record, so dpkg-shlibdeps does
# not see it: it is named here, beside what dpkg-shlibdeps finds; the postinst makes
# the group with addgroup.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${debian_dir}/conffiles ${debian_dir}/postinst ${debian_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# What the package holds, built alone: scripts/package builds this target in the
# tests' build tree and runs cpack there, so after the tests only cpack is left.
add_custom_target(package_files)
add_dependencies(package_files ravlet ravpack ravsetup ravweb ravcheck ravbackup man_archives
                 starter_log changelog_archive)
