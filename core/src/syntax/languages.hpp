// The tree-sitter grammars built into the program: look one up by its name
// (or a common alias, as written after a Markdown code fence) or by a file's
// name and extension.
//
// Threads: any; the table is built once and only read. Lookups return null /
// none for an unknown name or extension; they never fail otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The runtime's opaque language record (tree_sitter/api.h).
struct TSLanguage;

namespace mossvane {

// One built-in grammar.
struct GrammarInfo {
  std::string_view name;  // "rust", "markdown_inline", "tsx", ...
  const TSLanguage* language;
  // File extensions (lower case, without the dot) that select it.
  std::vector<std::string_view> extensions;
};

// Every built-in grammar, in name order.
const std::vector<GrammarInfo>& builtin_grammars();

// The grammar of a name: its own name ("rust"), compared ASCII
// case-insensitively, or an alias ("js", "ts", "py", "sh", "shell", "c++",
// "yml", "md", "rs", "golang", "htm", "jsx"). Null when unknown.
const TSLanguage* language_by_name(std::string_view name);

// The grammar name for a file path: by its extension (ASCII lower-cased),
// else by a few whole file names (".bashrc", ".profile", "Pipfile"...). None
// when nothing fits.
std::optional<std::string_view> language_name_for_path(std::string_view path);

// language_by_name(language_name_for_path(path)), or null.
const TSLanguage* language_for_path(std::string_view path);

// The ABI version a grammar was generated with; the runtime accepts 13-15.
std::uint32_t language_abi_version(const TSLanguage* language);

// Whether the runtime accepts the grammar (a parser can be set to it).
bool language_loads(const TSLanguage* language);

}  // namespace mossvane
