# Run when a test program has linked (see mossvane_add_tests): lists the
# program's tests that TEST_FILTER selects and writes to CTEST_FILE one
# ctest test per suite, which runs the suite's tests in one process.
#   TEST_EXECUTABLE  the program
#   TEST_FILTER      a GoogleTest filter ("positive-negative")
#   TEST_PREFIX      put before each suite's name ("<program>:")
#   CTEST_FILE       the file written
#   TEST_TIMEOUT     each suite's limit in seconds
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests "--gtest_filter=${TEST_FILTER}"
                OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests (${status}):\n${listed}${errors}")
endif()

# The filter's negative part applies inside each suite too.
set(negative "")
if(TEST_FILTER MATCHES "-(.*)$")
  set(negative "-${CMAKE_MATCH_1}")
endif()

# A suite's line stands at the margin and ends with its dot, perhaps with a
# comment after it ("Typed/0.  # TypeParam = int"); its tests are indented.
# Only the suites' names are wanted, and a printed parameter may hold
# brackets or semicolons, which would join lines of a CMake list.
string(REGEX REPLACE "[][;\\]" "_" listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")
set(script "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^ #][^ ]*)\\.( |$)")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  set(name "${TEST_PREFIX}${suite}")
  string(APPEND script "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*${negative}]==] --gtest_also_run_disabled_tests)\n")
  string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
