# What an installed prefix holds: the shared libraries with a versioned SONAME, the tools,
# the public headers in a directory of their own, a CMake package config and a pkg-config
# file per library, the manual pages and the documentation. Run paths are relative to
# $ORIGIN (cmake/Layout.cmake), so the prefix works wherever it is moved.
include(CMakePackageConfigHelpers)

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
endif()
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/database-source.md DESTINATION ${MPX_INSTALL_DOCDIR})
endif()
