# Warnings are errors everywhere in the project.
add_library(mpx_warnings INTERFACE)
if(MSVC)
  target_compile_options(mpx_warnings INTERFACE /W4 /WX)
else()
  target_compile_options(mpx_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Werror
    -Wconversion -Wsign-conversion -Wshadow -Wcast-qual -Wold-style-cast
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
    -Wno-error=deprecated-declarations)
endif()

# GCC 12 reports overlaps, overflows and over-reads inside libstdc++'s string, vector and
# comparison code that cannot happen (the sizes it names are near 2^63), once it inlines that
# code at -O2. They are silenced for the files where they appear and nowhere else; the
# sanitizer builds check the real bounds.
function(mpx_silence_gcc12_library_warnings target warning)
  # A configuration may leave the target out (the cross build has no database compiler).
  if(TARGET ${target} AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12 AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
                                PROPERTIES COMPILE_OPTIONS -Wno-${warning})
  endif()
endfunction()
function(mpx_silence_known_false_positives)
  mpx_silence_gcc12_library_warnings(dbc_lib restrict tools/dbc/diagnostics.cpp)
  mpx_silence_gcc12_library_warnings(mpx_platform_test restrict src/platform/testing/fault_backend.cpp)
  mpx_silence_gcc12_library_warnings(mpx_answer_space restrict tools/answers/answer_space.cpp)
  if(MPX_BUILD_TESTS)
    mpx_silence_gcc12_library_warnings(calibmod_core_test restrict tests/calibmod/history_test.cpp)
    mpx_silence_gcc12_library_warnings(db_golden_lib restrict tests/modeldb/drv/golden_listing.cpp)
    mpx_silence_gcc12_library_warnings(platform_fault_test restrict tests/platform/fault_backend_test.cpp)
    mpx_silence_gcc12_library_warnings(reliability_sweep_test restrict tests/reliability/sweep_test.cpp)
    mpx_silence_gcc12_library_warnings(modeldb_core_test stringop-overflow tests/modeldb/evaluator/fetch_test.cpp)
  endif()
endfunction()

# Wrap a target so every source of it compiles with the project warnings.
function(mpx_target_warnings target)
  target_link_libraries(${target} PRIVATE mpx_warnings)
endfunction()
