# The tree-sitter C runtime and the grammars, built from the npm packages
# pinned in third_party/grammars (scripts/install-deps fetches them with
# `npm ci --ignore-scripts`; nothing generated is committed). They form one
# static library of their own so that ordinary edits never rebuild them.
#
# Third-party C: compiled with warnings off and without debug info (the
# parser tables are tens of megabytes of source).
set(MOSSVANE_GRAMMAR_MODULES ${CMAKE_SOURCE_DIR}/third_party/grammars/node_modules)
set(_ts_lib ${MOSSVANE_GRAMMAR_MODULES}/tree-sitter/vendor/tree-sitter/lib)

# Each grammar: its folder (holding src/parser.c and maybe src/scanner.c).
set(_ts_grammar_dirs
  @tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown
  @tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline
  tree-sitter-bash
  tree-sitter-c
  tree-sitter-cpp
  tree-sitter-css
  tree-sitter-go
  tree-sitter-html
  tree-sitter-javascript
  tree-sitter-json
  tree-sitter-python
  tree-sitter-rust
  @tree-sitter-grammars/tree-sitter-toml
  tree-sitter-typescript/tsx
  tree-sitter-typescript/typescript
  @tree-sitter-grammars/tree-sitter-yaml)

set(_ts_missing "")
if(NOT EXISTS ${_ts_lib}/src/lib.c)
  list(APPEND _ts_missing tree-sitter)
endif()
set(_ts_sources ${_ts_lib}/src/lib.c)
foreach(dir IN LISTS _ts_grammar_dirs)
  set(_src ${MOSSVANE_GRAMMAR_MODULES}/${dir}/src)
  if(NOT EXISTS ${_src}/parser.c)
    list(APPEND _ts_missing ${dir})
    continue()
  endif()
  list(APPEND _ts_sources ${_src}/parser.c)
  # yaml's scanner includes its own schema file (found beside it);
  # typescript's and tsx's include ../../common/scanner.h, which includes
  # "tree_sitter/parser.h" and so needs the grammar's src/ on the path.
  if(EXISTS ${_src}/scanner.c)
    list(APPEND _ts_sources ${_src}/scanner.c)
    set_source_files_properties(${_src}/scanner.c PROPERTIES INCLUDE_DIRECTORIES ${_src})
  endif()
endforeach()
if(_ts_missing)
  list(JOIN _ts_missing ", " _ts_missing_text)
  message(FATAL_ERROR
    "tree-sitter packages are missing from ${MOSSVANE_GRAMMAR_MODULES} "
    "(${_ts_missing_text}). Run scripts/install-deps to fetch the pinned grammars.")
endif()

add_library(tree_sitter_grammars STATIC ${_ts_sources})
set_target_properties(tree_sitter_grammars PROPERTIES
  LINKER_LANGUAGE C C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
  POSITION_INDEPENDENT_CODE ON)
target_include_directories(tree_sitter_grammars
  PUBLIC ${_ts_lib}/include
  PRIVATE ${_ts_lib}/src)
target_compile_definitions(tree_sitter_grammars PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
target_compile_options(tree_sitter_grammars PRIVATE -w -g0)
