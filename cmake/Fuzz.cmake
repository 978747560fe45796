# The fuzz targets are built with clang (libFuzzer) as a separate build of
# fuzz/, and each runs from CTest over its seed corpus plus a few seconds of
# new inputs.
include(ExternalProject)
find_program(VANTREL_CLANGXX NAMES clang++ clang++-14 REQUIRED)

set(fuzz_binary_dir ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(vantrel_fuzzers
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
  BINARY_DIR ${fuzz_binary_dir}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_CXX_COMPILER=${VANTREL_CLANGXX}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    # Line tables are enough for the crash reports and cost far less to build.
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
    -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(source ${fuzz_sources})
  get_filename_component(stem ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${stem})
  set(seeds "")
  if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/${name}.seeds)
    file(STRINGS ${CMAKE_SOURCE_DIR}/fuzz/${name}.seeds seed_dirs)
    foreach(dir ${seed_dirs})
      list(APPEND seeds ${CMAKE_SOURCE_DIR}/${dir})
    endforeach()
  endif()
  add_test(NAME fuzz.${name}
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/run-fuzzer ${fuzz_binary_dir}/${stem} ${VANTREL_FUZZ_SECONDS} ${seeds})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "VANTREL_TEST_HOST=1")
endforeach()
