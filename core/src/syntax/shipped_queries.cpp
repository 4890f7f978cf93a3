/*
 * Looks up the embedded tree-sitter query files, joins those that build on another grammar's, and
 * keeps a process-wide list of queries plus a table of their compiled forms. The first call of
 * shipped_query compiles the whole list from shipped_queries, which in turn fetches its texts
 * through the per-kind functions here. Joined texts and names live in function statics, because
 * the views handed out point into them.
 */
#include "syntax/shipped_queries.hpp"

#include <map>
#include <mutex>
#include <string>

#include "syntax/languages.hpp"

namespace mossvane {

const std::string_view kRustCallQueryName = "rust-calls";

// A linear scan in which the first entry wins; an unknown pair gives an empty view.
std::string_view grammar_query_file(std::string_view grammar, std::string_view kind) {
  for (const GrammarQueryText& text : grammar_query_texts()) {
    if (text.grammar == grammar && text.kind == kind) return text.source;
  }
  return {};
}

std::string_view grammar_highlights_query(std::string_view grammar) {
  // These grammars' own highlights only add to the base language's: alone
  // they leave keywords, strings and comments uncoloured.
  if (grammar == "typescript" || grammar == "tsx") {
    // Static, so that the returned view stays valid. The newline between the parts keeps a comment
    // on the last line of the first text from swallowing the start of the second.
    static const std::string combined = std::string(grammar_query_file("javascript", "highlights")) + "\n" +
                                        std::string(grammar_query_file("typescript", "highlights"));
    return combined;
  }
  if (grammar == "cpp") {
    static const std::string combined = std::string(grammar_query_file("c", "highlights")) + "\n" +
                                        std::string(grammar_query_file("cpp", "highlights"));
    return combined;
  }
  return grammar_query_file(grammar, "highlights");
}

std::string_view grammar_injections_query(std::string_view grammar) {
  return grammar_query_file(grammar, "injections");
}

std::string_view grammar_tags_query(std::string_view grammar) {
  return grammar_query_file(grammar == "tsx" ? "typescript" : grammar, "tags");
}

const std::vector<ShippedQuery>& shipped_queries() {
  static const std::vector<ShippedQuery> queries = [] {
    std::vector<ShippedQuery> out = {
        {kRustCallQueryName, "rust",
         "(call_expression function: (identifier) @callee)\n"
         "(call_expression function: (field_expression field: (field_identifier) @callee))\n"
         "(call_expression function: (scoped_identifier name: (identifier) @callee))\n"
         "(macro_invocation macro: (identifier) @callee)\n"},
    };
    // Names live as long as the process: the list is built once.
    static std::vector<std::string> names;
    // The entries in `out` view these strings, and a reallocation would move short ones and leave
    // the views dangling. The 3 is the number of rows in `kinds` and has to grow with it.
    names.reserve(builtin_grammars().size() * 3);
    struct Kind {
      std::string_view suffix;
      std::string_view (*text)(std::string_view);
    };
    const Kind kinds[] = {{"highlights", grammar_highlights_query},
                          {"injections", grammar_injections_query},
                          {"tags", grammar_tags_query}};
    for (const GrammarInfo& grammar : builtin_grammars()) {
      for (const Kind& kind : kinds) {
        std::string_view source = kind.text(grammar.name);
        // A grammar without this kind gets no entry, so shipped_query returns null for that name.
        if (source.empty()) continue;
        names.push_back(std::string(grammar.name) + "-" + std::string(kind.suffix));
        out.push_back({names.back(), grammar.name, source});
      }
    }
    return out;
  }();
  return queries;
}

const SyntaxQuery* shipped_query(std::string_view name) {
  static std::once_flag once;
  // Allocated and not deleted, so returned pointers stay valid until the process ends. std::less<>
  // lets find take a string_view without building a string.
  static std::map<std::string, SyntaxQuery, std::less<>>* compiled = nullptr;
  std::call_once(once, [] {
    compiled = new std::map<std::string, SyntaxQuery, std::less<>>();
    for (const ShippedQuery& query : shipped_queries()) {
      // A grammar name that resolves to null makes compile fail, and the query is left out like
      // one with a bad pattern.
      auto result = SyntaxQuery::compile(language_by_name(query.language), query.source);
      if (result.has_value()) compiled->emplace(std::string(query.name), std::move(result.value()));
    }
  });
  auto it = compiled->find(name);
  return it == compiled->end() ? nullptr : &it->second;
}

const char* grammar_packages_dir() {
#ifdef MOSSVANE_GRAMMAR_MODULES
  return MOSSVANE_GRAMMAR_MODULES;
#else
  return "";
#endif
}

}  // namespace mossvane
