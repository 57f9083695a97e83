# Test plumbing shared by both builds. The native build takes GoogleTest and
# Google Benchmark from the system; the Windows build compiles GoogleTest from
# the Debian source package with the cross compiler and runs the executables
# under Wine through CMAKE_CROSSCOMPILING_EMULATOR.

if(NOT BUILD_TESTING)
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  set(ZELVO_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
  set(ZELVO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVO_WINE_RUN} ${ZELVO_WINE_PREFIX})
  # Creating the prefix takes about ten seconds of mostly waiting; done as
  # part of the build it overlaps with compiling.
  add_custom_command(OUTPUT ${ZELVO_WINE_PREFIX}/.zelvo-ready
    COMMAND ${ZELVO_WINE_RUN} ${ZELVO_WINE_PREFIX}
    COMMENT "Preparing the Wine prefix for the tests")
  add_custom_target(zelvo_wine_prefix ALL DEPENDS ${ZELVO_WINE_PREFIX}/.zelvo-ready)

  set(ZELVO_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources for the cross build")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ZELVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's one-file builds dominate a clean cross build; nobody debugs
  # them, so they are built light.
  foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE -O1 -g0 -w)
  endforeach()
  add_library(zelvo_test_main INTERFACE)
  target_link_libraries(zelvo_test_main INTERFACE gtest_main gmock)
  option(ZELVO_BENCHMARKS "Build the benchmarks" OFF)
else()
  find_package(GTest REQUIRED)
  add_library(zelvo_test_main INTERFACE)
  target_link_libraries(zelvo_test_main INTERFACE GTest::gtest_main GTest::gmock)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    option(ZELVO_BENCHMARKS "Build the benchmarks" ON)
  else()
    option(ZELVO_BENCHMARKS "Build the benchmarks" OFF)
  endif()
endif()

include(GoogleTest)

# Natively every test case is its own ctest entry. Under Wine each start costs
# about a second, so there one ctest entry runs a whole executable.
function(zelvo_register_tests target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
