# Run as a script (cmake -P) at build time: writes OUT, a C++ file holding
# every query file of GrammarQueryList.cmake as a byte array, read from the
# grammar packages in MODULES. Bytes rather than string literals, so no
# query text can ever end a literal early.
include(${CMAKE_CURRENT_LIST_DIR}/GrammarQueryList.cmake)
set(_body "")
set(_table "")
set(_n 0)
foreach(entry IN LISTS MOSSVANE_GRAMMAR_QUERY_FILES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 grammar)
  list(GET parts 1 kind)
  list(GET parts 2 file)
  file(READ "${MODULES}/${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND _body "const char kQuery${_n}[] = {${bytes} 0};\n")
  string(APPEND _table "    {\"${grammar}\", \"${kind}\", std::string_view(kQuery${_n}, ${size})},\n")
  math(EXPR _n "${_n} + 1")
endforeach()
set(_text "// Generated from the grammar packages' query files; not committed.
#include \"syntax/shipped_queries.hpp\"

namespace mossvane {
namespace {
${_body}}  // namespace

const std::vector<GrammarQueryText>& grammar_query_texts() {
  static const std::vector<GrammarQueryText> texts = {
${_table}  };
  return texts;
}

}  // namespace mossvane
")
file(WRITE "${OUT}.tmp" "${_text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
