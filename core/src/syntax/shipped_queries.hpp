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

// The compiled query of that name, compiled on first use.
const SyntaxQuery* shipped_query(std::string_view name);

// Where the pinned grammar packages lay when the program was built; their own
// query files are checked against the grammars by the tests.
const char* grammar_packages_dir();

}  // namespace mossvane
