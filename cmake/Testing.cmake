# Unit tests sit beside their code as *_test.cpp; each layer turns its own
# into one test program so linking stays cheap.
include(CTest)
include(GoogleTest)

# mossvane_add_tests(<name> <dir> LIBS <targets...>)
function(mossvane_add_tests name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT test_sources)
    return()
  endif()
  add_executable(${name} ${test_sources} ${CMAKE_SOURCE_DIR}/core/testing/test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} mossvane_testing GTest::gmock mossvane_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
