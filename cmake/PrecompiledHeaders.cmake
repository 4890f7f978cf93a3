# Precompiled headers: nearly all of what a source file costs to parse is the
# standard library, nlohmann/json and fmt (and GoogleTest in tests, Dear ImGui
# in views), so each target family compiles them once. Only headers from
# outside the checkout go in: a change to our own headers never rebuilds a
# precompiled header, and its text holds no checkout path (ccache then shares
# it, and everything built with it, across clones).
#
# GoogleMock stays out: included ahead of everything it changes how GCC
# inlines some variant moves, and the optimiser's maybe-uninitialized
# warning then fires on code that is fine.
set(MOSSVANE_PCH_COMMON
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
  <set> <span> <sstream> <string> <string_view> <system_error> <thread> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)
set(MOSSVANE_PCH_TESTS ${MOSSVANE_PCH_COMMON} <gtest/gtest.h>)
set(MOSSVANE_PCH_GUI ${MOSSVANE_PCH_COMMON} <imgui.h>)
set(MOSSVANE_PCH_GUI_TESTS ${MOSSVANE_PCH_GUI} <gtest/gtest.h>)

# MOSSVANE_PCH (declared at the top of the project) turns them on.

# mossvane_precompile(<target> <COMMON|TESTS|GUI>)
#   gives <target> its own precompiled header of that family.
# mossvane_precompile(<target> FROM <owner>)
#   reuses <owner>'s, which must be built with the same flags and
#   definitions, the ones its private dependencies bring included (core's
#   libraries add -pthread and definitions of their own, so the targets that
#   only link core take a header of their own): GCC refuses a header made
#   with a definition the user lacks, which stops a -Werror build.
function(mossvane_precompile target how)
  if(NOT MOSSVANE_PCH OR NOT TARGET ${target})
    return()
  endif()
  # GCC 12 forgets, for code that comes out of a precompiled header, that it
  # lies in a system header: the optimiser's bounds and overlap checks then
  # report the standard library's own string copies (known false alarms that
  # the same build without the header never shows) and stop a -Werror build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict>)
  endif()
  if(how STREQUAL "FROM")
    target_precompile_headers(${target} REUSE_FROM ${ARGV2})
  else()
    set(headers ${MOSSVANE_PCH_${how}})
    # C sources (the grammars) take none.
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()

# Sources compiled with a definition of their own (absolute paths, build
# stamps) skip the precompiled header: it was made without that definition.
function(mossvane_skip_precompile)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
