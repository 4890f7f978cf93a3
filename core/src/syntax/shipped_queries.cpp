#include "syntax/shipped_queries.hpp"

#include <map>
#include <mutex>
#include <string>

#include "syntax/languages.hpp"

namespace mossvane {

const std::string_view kRustCallQueryName = "rust-calls";

const std::vector<ShippedQuery>& shipped_queries() {
  static const std::vector<ShippedQuery> queries = {
      {kRustCallQueryName, "rust",
       "(call_expression function: (identifier) @callee)\n"
       "(call_expression function: (field_expression field: (field_identifier) @callee))\n"
       "(call_expression function: (scoped_identifier name: (identifier) @callee))\n"
       "(macro_invocation macro: (identifier) @callee)\n"},
  };
  return queries;
}

const SyntaxQuery* shipped_query(std::string_view name) {
  static std::once_flag once;
  static std::map<std::string, SyntaxQuery, std::less<>>* compiled = nullptr;
  std::call_once(once, [] {
    compiled = new std::map<std::string, SyntaxQuery, std::less<>>();
    for (const ShippedQuery& query : shipped_queries()) {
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
