# Unity builds: each target compiles its sources in batches, a few files of
# one folder per translation unit, so the standard library, nlohmann/json,
# fmt and GoogleTest templates that every file instantiates are parsed,
# instantiated and optimised once per batch instead of once per file.
#
# CMake's own UNITY_BUILD is not used: its batch files include every source
# by absolute path, so a clone in another folder hashes differently and
# ccache shares nothing with it, and it mixes folders, so a batch holds files
# that have nothing in common. These batches include their sources by a path
# relative to the batch file (the same in every clone with its build folder
# in the same place) and hold the files of one folder, together with those
# of the small folders below it (see below).
#
# A folder with fewer files than MOSSVANE_UNITY_FOLDER_MIN (a lone file
# included) joins its parent folder's batch instead, together with the other
# small folders beside it, and the gathered group goes further up while it is
# still that small, but never above the target's own folder. Each translation
# unit pays about 5-8 CPU-s to parse and instantiate the project headers
# however few files it holds, so a batch of two or three files costs nearly
# as much as one of ten. With the limit at 4 the whole tree compiles in 172
# batches instead of 223 (356 build steps instead of 408); at 6 it takes 152
# batches but no less CPU time (3,615 CPU-s against 3,477 at 4, cold, on
# the same machine) and more names to keep apart. The price: the files of a
# small folder share a batch with files of other folders, and a change to
# one of them recompiles those too. Batch files are named after the folder
# their sources were grouped under.
#
# A source stays out of every batch when it is compiled with settings of its
# own (definitions, options, include folders, no precompiled header), when
# it is generated, or when it sets SKIP_UNITY_BUILD_INCLUSION. Files of a
# batch share one translation unit, so names with internal linkage (static
# functions, anonymous namespaces, using-aliases) must differ between files
# of one folder, and between a folder's files and the files of the small
# folders it gathers.
#
# MOSSVANE_UNITY (declared at the top of the project) turns them on;
# MOSSVANE_UNITY_BATCH sets how many files a batch holds at most and
# MOSSVANE_UNITY_FOLDER_MIN how few files make a folder small.
#
# The test programs' batches are larger (MOSSVANE_UNITY_TEST_BATCH): a test
# file is short and compiled at -Og, so most of what it costs is the project
# headers it shares with the tests beside it, which a larger batch parses
# once. The product's batches (MOSSVANE_UNITY_BATCH) hold up to 16 files:
# most of what a product batch costs is the inline code of the core and app
# headers, instantiated and optimised once per batch, so batches of 16
# rather than 8 compile the core, app_logic and app libraries from cold in
# about 1,390 CPU-s instead of 1,700 (18 % less, 148 objects instead of
# 192). The price: the largest batch needs about 1.6 GB at its peak, and a
# change to one file recompiles up to 15 others with it.
set(MOSSVANE_UNITY_BATCH 16 CACHE STRING "Most source files compiled together in one unity batch")
set(MOSSVANE_UNITY_TEST_BATCH 24 CACHE STRING "Most test files compiled together in one unity batch")
set(MOSSVANE_UNITY_FOLDER_MIN 4 CACHE STRING
  "A folder with fewer source files than this joins its parent folder's unity batch")

set(_mossvane_unity_own_settings
  COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES OBJECT_DEPENDS
  SKIP_PRECOMPILE_HEADERS SKIP_UNITY_BUILD_INCLUSION GENERATED HEADER_FILE_ONLY)

# mossvane_unity([BATCH <most files>] <target>...)
#   batches at most <most files> per translation unit (MOSSVANE_UNITY_BATCH
#   when not given).
function(mossvane_unity)
  if(NOT MOSSVANE_UNITY)
    return()
  endif()
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH ${MOSSVANE_UNITY_BATCH})
  endif()
  foreach(target IN LISTS ARG_UNPARSED_ARGUMENTS)
    if(TARGET ${target})
      _mossvane_unity_target(${target} ${ARG_BATCH})
    endif()
  endforeach()
endfunction()

function(_mossvane_unity_target target most)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batch_dir ${binary_dir}/unity/${target})

  # Group the batchable sources by folder (relative to the target's own, "."
  # for the target's own folder).
  set(folders "")
  set(deepest 0)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX source_dir "${path}" NORMALIZE inside)
    if(NOT inside)
      continue()
    endif()
    set(own FALSE)
    foreach(property IN LISTS _mossvane_unity_own_settings)
      get_source_file_property(value "${path}" TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(own TRUE)
        break()
      endif()
    endforeach()
    if(own)
      continue()
    endif()
    cmake_path(GET path PARENT_PATH folder)
    file(RELATIVE_PATH folder ${source_dir} ${folder})
    if(folder STREQUAL "")
      set(folder ".")
    endif()
    if(NOT folder IN_LIST folders)
      list(APPEND folders "${folder}")
      _mossvane_unity_depth("${folder}" depth)
      list(APPEND _folders_at_${depth} "${folder}")
      if(depth GREATER deepest)
        set(deepest ${depth})
      endif()
    endif()
    list(APPEND "_sources_${folder}" "${path}")
  endforeach()

  # A folder with fewer than MOSSVANE_UNITY_FOLDER_MIN files joins its
  # parent folder's files (and those of the small folders beside it), and so
  # on upwards while the group is still that small, up to the target's own
  # folder. The deepest folders go first, so a folder has taken in its small
  # subfolders' files before it is counted.
  if(deepest GREATER 0)
    foreach(depth RANGE ${deepest} 1 -1)
      foreach(folder IN LISTS _folders_at_${depth})
        list(LENGTH "_sources_${folder}" count)
        if(count EQUAL 0 OR NOT count LESS MOSSVANE_UNITY_FOLDER_MIN)
          continue()
        endif()
        cmake_path(GET folder PARENT_PATH parent)
        if(parent STREQUAL "")
          set(parent ".")
        endif()
        if(NOT parent IN_LIST folders)
          list(APPEND folders "${parent}")
          math(EXPR above "${depth} - 1")
          list(APPEND _folders_at_${above} "${parent}")
        endif()
        list(APPEND "_sources_${parent}" ${_sources_${folder}})
        set("_sources_${folder}" "")
      endforeach()
    endforeach()
  endif()

  # Batch files are named after the folder their sources were grouped under.
  set(keys "")
  foreach(folder IN LISTS folders)
    if(folder STREQUAL ".")
      set(key "top")
    else()
      string(MAKE_C_IDENTIFIER "${folder}" key)
    endif()
    list(APPEND keys ${key})
    list(APPEND _batch_${key} ${_sources_${folder}})
  endforeach()
  list(REMOVE_DUPLICATES keys)

  foreach(key IN LISTS keys)
    set(group ${_batch_${key}})
    list(SORT group)
    list(LENGTH group count)
    # A file still alone (in the target's own folder, with no lone files
    # below it) gains nothing from a batch of its own.
    if(count LESS 2)
      continue()
    endif()
    # Batches of nearly equal size, none above the limit.
    math(EXPR batches "(${count} + ${most} - 1) / ${most}")
    set(index 0)
    foreach(batch RANGE 1 ${batches})
      math(EXPR size "(${count} * ${batch}) / ${batches} - (${count} * (${batch} - 1)) / ${batches}")
      set(batch_file ${batch_dir}/${key}_${batch}.cpp)
      set(text "// Generated by cmake/Unity.cmake: one translation unit for these files.\n")
      set(members "")
      foreach(step RANGE 1 ${size})
        list(GET group ${index} member)
        math(EXPR index "${index} + 1")
        file(RELATIVE_PATH relative ${batch_dir} ${member})
        string(APPEND text "#include \"${relative}\"\n")
        list(APPEND members "${member}")
      endforeach()
      # Written only when it changes, so a reconfigure rebuilds nothing.
      file(CONFIGURE OUTPUT ${batch_file} CONTENT "${text}" @ONLY)
      set_source_files_properties(${members} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
      # The batch is rebuilt when one of its files changes: they are its
      # includes, which the compiler's dependency output names.
      target_sources(${target} PRIVATE ${batch_file})
    endforeach()
  endforeach()

  # GCC reads the files of a batch as headers of the batch file, and warns of
  # a class with a member whose type lies in an anonymous namespace, which in
  # a real header would give each includer a different class. Here each file
  # is still compiled once, so the warning is a false alarm.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

# How many folders deep <folder> (relative, "." for the top) lies.
function(_mossvane_unity_depth folder out)
  if(folder STREQUAL ".")
    set(${out} 0 PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCHALL "/" slashes "${folder}")
  list(LENGTH slashes depth)
  math(EXPR depth "${depth} + 1")
  set(${out} ${depth} PARENT_SCOPE)
endfunction()
