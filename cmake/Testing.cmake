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

# One ctest test per suite of <target>'s tests that <filter> selects, named
# "<target>:<suite>" and listed when the program links, as
# gtest_discover_tests lists single tests.
function(_mossvane_test_suites target filter)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS "${base}.cmake"
    COMMAND "${CMAKE_COMMAND}" -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>" -D "TEST_FILTER=${filter}"
            -D "TEST_PREFIX=${target}:" -D "TEST_TIMEOUT=300" -D "CTEST_FILE=${base}.cmake"
            -P "${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake"
    VERBATIM)
  file(WRITE "${base}_include.cmake"
       "if(EXISTS \"${base}.cmake\")\n  include(\"${base}.cmake\")\nelse()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# mossvane_add_tests(<name> <dir> LIBS <targets...> [WINDOW_TESTS] [LONG <filter>] [SLOW <filter>])
# WINDOW_TESTS: the program's suites named "...Window" drive the real window.
# LONG: a GoogleTest filter (patterns joined by ':') of the program's window
# tests that take half a minute or more (up to a minute and a half on a
# busy machine of two cores, so they get four); SLOW, of those that take
# minutes.
function(mossvane_add_tests name dir)
  cmake_parse_arguments(ARG "WINDOW_TESTS" "LONG;SLOW" "LIBS" ${ARGN})
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT test_sources)
    return()
  endif()
  add_executable(${name} ${test_sources} ${CMAKE_SOURCE_DIR}/core/testing/test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} mossvane_testing GTest::gmock mossvane_warnings)
  mossvane_test_code(${name})
  # ctest runs each suite of the program as one test, its tests in one
  # process: a process per test costs 30-40 ms of start-up (loading the
  # program, registering its thousands of tests), which over six thousand
  # tests was a fifth of the suite's time. The whole-window tests stay one
  # per process: each takes seconds and starts its own window.
  if(ARG_WINDOW_TESTS)
    _mossvane_test_suites(${name} "-*Window.*")
  else()
    _mossvane_test_suites(${name} "*")
  endif()
  if(ARG_WINDOW_TESTS)
    # A whole-window test runs the program, a virtual X server and its
    # script at once; counted as three processors, a full parallel run keeps
    # few of them side by side and their waits for the window stay honest.
    # Labelled "window": `make test` gives them slots of their own beside
    # the other tests (see the Makefile), since they mostly wait and a few
    # fit on each core. ctest starts the tests of the highest COST first.
    # Without a record of earlier runs (a fresh clone, as in CI) a cost is
    # the COST given here, 0 when none is: every window test weighs more
    # than the other tests, so they start first and the others fill the
    # slots left beside them, never more than those. A long one started
    # last could be left running alone at the end while the other slots
    # idle, so the LONG ones weigh more and start first.
    set(window PROCESSORS 3 LABELS window)
    if(ARG_LONG)
      # SLOW: the few that walk several whole features in one window (a
      # couple of minutes on a fast machine); they start before the LONG
      # ones and get a limit of their own.
      set(slow_out "")
      if(ARG_SLOW)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_SLOW}"
                             PROPERTIES TIMEOUT 480 COST 200 ${window})
        set(slow_out ":${ARG_SLOW}")
        set(long_filter "${ARG_LONG}-${ARG_SLOW}")
      else()
        set(long_filter "${ARG_LONG}")
      endif()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${long_filter}"
                           PROPERTIES TIMEOUT 240 COST 100 ${window})
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "*Window.*-${ARG_LONG}${slow_out}"
                           PROPERTIES TIMEOUT 120 COST 50 ${window})
    else()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "*Window.*" PROPERTIES TIMEOUT 120 COST 50 ${window})
    endif()
  endif()
endfunction()
