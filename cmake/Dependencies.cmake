# The packages the build needs, found once here. A missing one stops the configuration and
# names the Debian package to install (scripts/install-deps.sh installs them all): a build
# that quietly leaves out the tools or the tests would look like a smaller product.

# mpx_require_package(<package> <Debian package> [find_package arguments...])
macro(mpx_require_package package debian_package)
  find_package(${package} ${ARGN} QUIET)
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "${package} is missing: install the Debian package ${debian_package} "
                        "(scripts/install-deps.sh installs everything the build needs).")
  endif()
endmacro()

# mpx_require_program(<variable> <program> <Debian package>)
function(mpx_require_program variable program debian_package)
  find_program(${variable} ${program})
  if(NOT ${variable})
    message(FATAL_ERROR "${program} is missing: install the Debian package ${debian_package} "
                        "(scripts/install-deps.sh installs everything the build needs).")
  endif()
endfunction()

if(MPX_BUILD_TOOLS)
  mpx_require_package(CLI11 libcli11-dev CONFIG)
  mpx_require_package(nlohmann_json nlohmann-json3-dev CONFIG)
  # The manual pages (docs/man).
  mpx_require_program(MPX_HELP2MAN help2man help2man)
  mpx_require_program(MPX_GO_MD2MAN go-md2man go-md2man)
  mpx_require_program(MPX_GZIP gzip gzip)
endif()
# The tools' tests load mpxq's datasheet in a real browser.
if(MPX_BUILD_TOOLS AND MPX_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  mpx_require_program(MPX_CHROMIUM chromium chromium)
endif()
# The cross build compiles GoogleTest from its sources (tests/windows/suites.cmake).
if(MPX_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  mpx_require_package(GTest "libgtest-dev libgmock-dev")
endif()
if(MPX_BUILD_BENCH)
  mpx_require_package(benchmark libbenchmark-dev)
endif()
if(MPX_BUILD_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "MPX_BUILD_FUZZ needs clang and libFuzzer: install clang-14 and "
                      "libclang-rt-14-dev and configure with -DCMAKE_CXX_COMPILER=clang++-14 "
                      "(scripts/fuzz.sh does).")
endif()
