# Where things are built and installed. The build tree has the layout of an installed prefix
# (tools in bin/, shared libraries in lib/), so a tool finds the library beside it the same
# way in both, and run paths relative to $ORIGIN serve both: nothing built names the build
# tree, and an installed prefix works wherever it is moved.
set(MPX_PACKAGE_NAME mpx-q770)
include(GNUInstallDirs)
set(MPX_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MPX_PACKAGE_NAME})

# The public headers get a directory of their own: modeldb.h and calibmod.h are names that
# would collide in a shared include directory.
set(MPX_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/${PROJECT_NAME})
set(MPX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/${PROJECT_NAME})
file(RELATIVE_PATH MPX_LIBRARY_DIR_FROM_BINDIR
     /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})

set(MPX_TOOLS_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
  set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
endif()
