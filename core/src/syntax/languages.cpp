/*
 * Holds the table of built-in tree-sitter grammars and the lookups over it. A name is lower-cased,
 * replaced by its full form if it is an alias, and then searched in the table. A path is first
 * reduced to its file name, matched against whole names and then by extension, which gives a
 * grammar name that goes through the name lookup in turn. The last two functions ask the runtime
 * about one grammar.
 */
#include "syntax/languages.hpp"

#include <tree_sitter/api.h>

#include <algorithm>
#include <string>

extern "C" {
// The grammars are C code, so these need C linkage; each returns a pointer to its grammar's
// language record.
const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_html(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_json(void);
const TSLanguage* tree_sitter_markdown(void);
const TSLanguage* tree_sitter_markdown_inline(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_toml(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_yaml(void);
}

namespace mossvane {
namespace {

// Changes ASCII letters only and does not depend on the locale; other bytes, such as those of
// UTF-8 text, pass through.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// One pair for both tables below: what is looked for, and the grammar name it stands for. The
// views refer to string literals, so they stay valid for the whole run.
struct Alias {
  std::string_view alias;
  std::string_view name;
};

constexpr Alias kAliases[] = {
    {"js", "javascript"}, {"jsx", "javascript"}, {"mjs", "javascript"}, {"node", "javascript"},
    {"ts", "typescript"}, {"py", "python"},      {"python3", "python"}, {"sh", "bash"},
    {"shell", "bash"},    {"zsh", "bash"},       {"c++", "cpp"},        {"cxx", "cpp"},
    {"yml", "yaml"},      {"md", "markdown"},    {"rs", "rust"},        {"golang", "go"},
    {"htm", "html"},      {"jsonc", "json"},
};

// Whole file names without a telling extension.
constexpr Alias kFileNames[] = {
    {".bashrc", "bash"},       {".bash_profile", "bash"}, {".bash_logout", "bash"}, {".profile", "bash"},
    {".zshrc", "bash"},        {"PKGBUILD", "bash"},      {"Pipfile", "toml"},      {"Cargo.lock", "toml"},
    {".clang-format", "yaml"}, {".clang-tidy", "yaml"},
};

}  // namespace

const std::vector<GrammarInfo>& builtin_grammars() {
  // Built on the first call; the language makes that initialisation safe across threads. An entry
  // with no extensions, such as markdown_inline, can be reached by name but not by path.
  static const std::vector<GrammarInfo> grammars = {
      {"bash", tree_sitter_bash(), {"sh", "bash", "zsh", "ksh"}},
      {"c", tree_sitter_c(), {"c", "h"}},
      {"cpp", tree_sitter_cpp(), {"cc", "cpp", "cxx", "c++", "hh", "hpp", "hxx", "h++", "ipp", "inl"}},
      {"css", tree_sitter_css(), {"css"}},
      {"go", tree_sitter_go(), {"go"}},
      {"html", tree_sitter_html(), {"html", "htm", "xhtml"}},
      {"javascript", tree_sitter_javascript(), {"js", "mjs", "cjs", "jsx"}},
      {"json", tree_sitter_json(), {"json", "jsonc", "json5", "geojson", "webmanifest"}},
      {"markdown", tree_sitter_markdown(), {"md", "markdown", "mdown", "mkd"}},
      {"markdown_inline", tree_sitter_markdown_inline(), {}},
      {"python", tree_sitter_python(), {"py", "pyi", "pyw"}},
      {"rust", tree_sitter_rust(), {"rs"}},
      {"toml", tree_sitter_toml(), {"toml"}},
      {"tsx", tree_sitter_tsx(), {"tsx"}},
      {"typescript", tree_sitter_typescript(), {"ts", "mts", "cts"}},
      {"yaml", tree_sitter_yaml(), {"yaml", "yml"}},
  };
  return grammars;
}

const TSLanguage* language_by_name(std::string_view name) {
  // "JS" becomes "js", the alias table turns that into "javascript", and the table of grammars
  // gives the language. Aliases are replaced once, so an alias must map straight to a grammar
  // name.
  std::string key = lower(name);
  for (const Alias& alias : kAliases) {
    if (alias.alias == key) {
      key = std::string(alias.name);
      break;
    }
  }
  for (const GrammarInfo& grammar : builtin_grammars()) {
    if (grammar.name == key) return grammar.language;
  }
  return nullptr;
}

std::optional<std::string_view> language_name_for_path(std::string_view path) {
  // Both separators count on every platform, so "a\b\c.py" is reduced to "c.py".
  std::size_t slash = path.find_last_of("/\\");
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Whole names come before extensions and are compared with case. ".bashrc" would otherwise be
  // searched as the extension "bashrc", which no grammar lists.
  for (const Alias& name : kFileNames) {
    if (name.alias == file) return name.name;
  }
  std::size_t dot = file.rfind('.');
  // Neither "Makefile" nor "notes." has an extension to search for.
  if (dot == std::string_view::npos || dot + 1 == file.size()) return std::nullopt;
  std::string ext = lower(file.substr(dot + 1));
  for (const GrammarInfo& grammar : builtin_grammars()) {
    if (std::find(grammar.extensions.begin(), grammar.extensions.end(), ext) != grammar.extensions.end()) {
      return grammar.name;
    }
  }
  return std::nullopt;
}

const TSLanguage* language_for_path(std::string_view path) {
  auto name = language_name_for_path(path);
  return name ? language_by_name(*name) : nullptr;
}

std::uint32_t language_abi_version(const TSLanguage* language) {
  return language == nullptr ? 0 : ts_language_abi_version(language);
}

bool language_loads(const TSLanguage* language) {
  if (language == nullptr) return false;
  TSParser* parser = ts_parser_new();
  // The runtime refuses a language whose ABI version it does not support, so setting it on a
  // throwaway parser is the test.
  bool ok = ts_parser_set_language(parser, language);
  ts_parser_delete(parser);
  return ok;
}

}  // namespace mossvane
