# What an installed prefix holds: the shared libraries with a versioned SONAME, the tools,
# the public headers in a directory of their own, a CMake package config and a pkg-config
# file per library, the manual pages and the documentation. Run paths are relative to
# $ORIGIN (cmake/Layout.cmake), so the prefix works wherever it is moved.
include(CMakePackageConfigHelpers)

# An install or a package builds only what it installs (the target "installed"), not every
# test program; scripts/package.sh builds that target first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(installed)

set(_mpx_libraries modeldb calibmod)
set(_mpx_headers modeldb.h calibmod.h mpx_abi.h)
if(NOT WIN32)
  list(APPEND _mpx_libraries mpxspool)
  list(APPEND _mpx_headers mpxspool.h)
  # The SONAME carries the major version of the project, the version --version prints; a
  # library finds the libraries it needs (libmodeldb needs libmpxspool) beside itself.
  set_target_properties(${_mpx_libraries} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
endif()
add_dependencies(installed ${_mpx_libraries})
install(TARGETS ${_mpx_libraries} EXPORT mpx_q770Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${MPX_INSTALL_INCLUDEDIR})
list(TRANSFORM _mpx_headers PREPEND ${PROJECT_SOURCE_DIR}/include/)
install(FILES ${_mpx_headers} DESTINATION ${MPX_INSTALL_INCLUDEDIR})

install(EXPORT mpx_q770Targets NAMESPACE mpx:: DESTINATION ${MPX_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/mpx_q770Config.cmake.in
  ${PROJECT_BINARY_DIR}/mpx_q770Config.cmake
  INSTALL_DESTINATION ${MPX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mpx_q770ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mpx_q770Config.cmake
  ${PROJECT_BINARY_DIR}/mpx_q770ConfigVersion.cmake
  DESTINATION ${MPX_INSTALL_CMAKEDIR})

if(NOT WIN32)
  # pkg-config files find the prefix from their own place (${pcfiledir}), so they too move
  # with it.
  set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH MPX_PC_PREFIX_FROM_PCDIR /${_pc_dir} /)
  string(REGEX REPLACE "/$" "" MPX_PC_PREFIX_FROM_PCDIR "${MPX_PC_PREFIX_FROM_PCDIR}")
  foreach(_entry
      "modeldb|The Q770 model database: the six query functions of a host printer driver"
      "calibmod|The Q770 calibration module: QXCalibration on table files"
      "mpxspool|A print-spooler stand-in for POSIX hosts: printer data in files")
    string(REPLACE "|" ";" _entry "${_entry}")
    list(GET _entry 0 MPX_PC_LIBRARY)
    list(GET _entry 1 MPX_PC_DESCRIPTION)
    set(_pc_file ${PROJECT_BINARY_DIR}/pkgconfig/${MPX_PACKAGE_NAME}-${MPX_PC_LIBRARY}.pc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${_pc_file} @ONLY)
    install(FILES ${_pc_file} DESTINATION ${_pc_dir})
  endforeach()
endif()

if(MPX_BUILD_TOOLS)
  set_target_properties(mpxq qxcal PROPERTIES INSTALL_RPATH "$ORIGIN/${MPX_LIBRARY_DIR_FROM_BINDIR}")
  install(TARGETS mpxq qxcal dbc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_dependencies(installed mpxq qxcal dbc manual_pages)
endif()
if(WIN32)
  # The host driver's developers get the module-definition files, and a README that names
  # the exports (taken from those files), their calling convention and the Windows versions.
  set(_def_files ${PROJECT_SOURCE_DIR}/src/mpx/mpxapi/modeldb/modeldb.def
                 ${PROJECT_SOURCE_DIR}/src/dump/qx_cal/calibmod/calibmod.def)
  foreach(_def ${_def_files})
    get_filename_component(_module ${_def} NAME_WE)
    string(TOUPPER ${_module} _module)
    file(STRINGS ${_def} _exports REGEX "^[ \t]+[A-Za-z_]")
    list(TRANSFORM _exports REPLACE "^[ \t]+([A-Za-z_0-9]+).*" "\\1")
    list(JOIN _exports ", " MPX_${_module}_EXPORTS)
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
                 ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY)
  install(FILES ${_def_files} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/database-source.md DESTINATION ${MPX_INSTALL_DOCDIR})
endif()
