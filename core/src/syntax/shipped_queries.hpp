// The tree-sitter queries the program ships in its own code, each with the
// grammar it is written for. Callers compile one through `shipped_query`,
// which compiles it once per process; a test compiles every one of them.
//
// Threads: any. `shipped_query` returns null when the query is unknown or
// does not compile (it then stays absent for the life of the process).
#pragma once

#include <string_view>
#include <vector>

#include "syntax/query.hpp"

namespace mossvane {

struct ShippedQuery {
  std::string_view name;      // "rust-calls"
  std::string_view language;  // grammar name, as `language_by_name` takes it
  std::string_view source;
};

// Call sites of Rust code, capturing the called name as "callee": plain
// calls, method calls, path calls (their last segment) and macro invocations.
extern const std::string_view kRustCallQueryName;

const std::vector<ShippedQuery>& shipped_queries();

// One query file of a pinned grammar package, embedded at build time:
// kind is "highlights", "injections" or "tags".
struct GrammarQueryText {
  std::string_view grammar;
  std::string_view kind;
  std::string_view source;
};
const std::vector<GrammarQueryText>& grammar_query_texts();

// The embedded query file of a grammar, or "" when the package has none.
std::string_view grammar_query_file(std::string_view grammar, std::string_view kind);

// The highlights query the editor colours a grammar with: the package's own,
// except where a grammar builds on another: typescript and tsx extend the
// JavaScript query (its text, one "\n", then TypeScript's own), cpp the C
// query the same way. "" for a grammar without one.
std::string_view grammar_highlights_query(std::string_view grammar);
// The injections query ("" for none; typescript and tsx have none).
std::string_view grammar_injections_query(std::string_view grammar);
// The tags query ("" for none); tsx shares TypeScript's.
std::string_view grammar_tags_query(std::string_view grammar);

// The compiled query of that name, compiled on first use.
const SyntaxQuery* shipped_query(std::string_view name);

// Where the pinned grammar packages lay when the program was built; their own
// query files are checked against the grammars by the tests.
const char* grammar_packages_dir();

}  // namespace mossvane
