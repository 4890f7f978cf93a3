# Unit tests sit beside their code as *_test.cpp; each layer turns its own
# into one test program so linking stays cheap.
include(CTest)
include(GoogleTest)

# Test code is built cheaply: at -O2 with full debug information a test
# file and its GoogleTest expansions cost about three times what they cost
# at -Og with line tables, while the code under test keeps the build's own
# level (it is compiled in its libraries). Line tables still let a failure's
# stack trace name the test's file and line (none are kept when the build's
# MOSSVANE_DEBUG_INFO is "none"); a Debug build (its -O0 and full debug
# information are kept) is the one for stepping through a test.
# Targets that share a precompiled header must be built alike, so whole
# families go. At -Og GCC's maybe-uninitialized analysis lacks the passes
# that make it precise and reports the standard library's own members (its
# manual warns of this); the code under test keeps the warning, and so does
# test code that is clean of those reports (KEEP_MAYBE_UNINITIALIZED).
function(mossvane_test_code target)
  cmake_parse_arguments(ARG "KEEP_MAYBE_UNINITIALIZED" "" "" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  if(MOSSVANE_DEBUG_INFO STREQUAL "none")
    set(flags -Og -g0)
  else()
    set(flags -Og -g1)
  endif()
  if(NOT ARG_KEEP_MAYBE_UNINITIALIZED)
    list(APPEND flags -Wno-maybe-uninitialized)
  endif()
  target_compile_options(${target} PRIVATE "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:${flags}>")
endfunction()

# mossvane_add_tests(<name> <dir> LIBS <targets...> [WINDOW_TESTS] [LONG <filter>])
# WINDOW_TESTS: the program's suites named "...Window" drive the real window.
# LONG: a GoogleTest filter (patterns joined by ':') of the program's tests
# that take a minute or so; in a WINDOW_TESTS program they are window tests.
function(mossvane_add_tests name dir)
  cmake_parse_arguments(ARG "WINDOW_TESTS" "LONG" "LIBS" ${ARGN})
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT test_sources)
    return()
  endif()
  add_executable(${name} ${test_sources} ${CMAKE_SOURCE_DIR}/core/testing/test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} mossvane_testing GTest::gmock mossvane_warnings)
  mossvane_test_code(${name})
  # ctest starts the tests of the highest COST first. Without a record of
  # earlier runs (a fresh clone, as in CI) every cost is 0 and they start in
  # the program's order, so a long one can be left running alone at the end
  # of its phase while the other cores idle; the LONG ones start first.
  set(long_cost 100)
  if(ARG_WINDOW_TESTS)
    # A whole-window test runs the program, a virtual X server and its
    # script at once; counted as three processors, a full parallel run keeps
    # few of them side by side and their waits for the window stay honest.
    # Labelled "window": `make test` runs them in a phase of their own (see
    # the Makefile), since they mostly wait and a few fit on each core.
    set(window PROCESSORS 3 LABELS window)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Window.*" PROPERTIES TIMEOUT 120)
    if(ARG_LONG)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_LONG}"
                           PROPERTIES TIMEOUT 120 COST ${long_cost} ${window})
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "*Window.*-${ARG_LONG}"
                           PROPERTIES TIMEOUT 120 ${window})
    else()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "*Window.*" PROPERTIES TIMEOUT 120 ${window})
    endif()
  elseif(ARG_LONG)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_LONG}"
                         PROPERTIES TIMEOUT 120 COST ${long_cost})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_LONG}" PROPERTIES TIMEOUT 120)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()
