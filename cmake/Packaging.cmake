# Packages (scripts/package.sh): a Debian package from a native build, a zip of the 32-bit
# DLLs for the host driver's developers from the Windows cross build. Both hold what the
# install rules put in a prefix.
set(CPACK_PACKAGE_NAME ${MPX_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Q770 driver developers")
set(CPACK_PACKAGE_CONTACT "Q770 driver developers <maintainers@users.noreply.c-seed-d461f710.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "model-specific libraries of the Q770 inkjet printer driver")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_THREADS 1)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${MPX_PACKAGE_NAME}-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"libmodeldb answers every question a host printer driver asks about the Q770
printer from a database compiled into the library; libcalibmod applies per-ink
density levels to a table file. With libmpxspool, a print-spooler stand-in for
POSIX hosts, the tools mpxq, qxcal and dbc, the headers, pkg-config and CMake
files, manual pages and the database source format.")
  set(CPACK_STRIP_FILES ON)
  # Dependencies from the libraries the binaries need (dpkg-shlibdeps), and a shlibs file
  # and ldconfig trigger for the libraries the package provides.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)

  # What Debian asks of every package: its copyright file and changelog in its doc directory,
  # and the overrides that explain the lintian tags it keeps. Only the package has them (the
  # install component "debian", left out of a plain install). The changelog's date is that
  # of SOURCE_DATE_EPOCH (scripts/package.sh: the last commit's), so a rebuild is the same.
  string(TIMESTAMP _mpx_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
                 ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${MPX_GZIP} -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  add_dependencies(installed debian_changelog)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
                ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${MPX_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${MPX_PACKAGE_NAME}
          COMPONENT debian EXCLUDE_FROM_ALL)
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
      "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
endif()

include(CPack)
