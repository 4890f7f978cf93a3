// Parsing and queries over the tree-sitter runtime, as owned C++ values.
//
// The C runtime matches a query's patterns but leaves its predicates to the
// caller; `SyntaxQuery` applies the text predicates itself: #eq?, #not-eq?,
// #any-eq?, #any-not-eq?, #match?, #not-match?, #any-match?,
// #any-not-match? (PCRE2, UTF and Unicode properties on, with match limits:
// a limit hit counts as no match), #any-of? and #not-any-of?. #is? and
// #is-not? name properties of the highlighter's scope tracking, which is not
// modelled here: they always hold. Directives ending in '!' never filter;
// #set! pairs are kept as pattern properties. An unknown predicate fails the
// compile rather than being silently ignored.
//
// This header names the runtime's types only by forward declaration, so code
// outside core needs no tree-sitter include path.
//
// Threads: a compiled `SyntaxQuery` is immutable and may be shared by any
// number of threads; parsers and trees belong to one thread at a time.
// Failures come back as `Result` errors with the runtime's position.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

struct TSLanguage;
struct TSParser;
struct TSTree;
struct TSQuery;
struct TSQueryCursor;
struct TSQueryMatch;

namespace mossvane {

struct TsParserDeleter {
  void operator()(TSParser* parser) const;
};
struct TsTreeDeleter {
  void operator()(TSTree* tree) const;
};
struct TsQueryCursorDeleter {
  void operator()(TSQueryCursor* cursor) const;
};
using TsParserPtr = std::unique_ptr<TSParser, TsParserDeleter>;
using TsTreePtr = std::unique_ptr<TSTree, TsTreeDeleter>;
using TsQueryCursorPtr = std::unique_ptr<TSQueryCursor, TsQueryCursorDeleter>;

// A parser set to a grammar; fails when the runtime refuses the grammar
// (an ABI outside 13-15).
Result<TsParserPtr> new_parser(const TSLanguage* language);

// Parses a whole text from scratch with a fresh parser; null when the parse
// gave nothing.
TsTreePtr parse_text(const TSLanguage* language, std::string_view text);

// Whether the tree holds an ERROR or MISSING node anywhere.
bool syntax_tree_has_error(const TSTree* tree);
// The tree as an S-expression (for tests and diagnostics).
std::string syntax_tree_sexp(const TSTree* tree);

// One #set! property of a pattern ("injection.language" "rust").
struct QueryProperty {
  std::string key;
  std::optional<std::string> value;
};

// A compiled query with its predicates prepared.
class SyntaxQuery {
 public:
  // Compiles `source` for `language`. Errors read "query error at line L,
  // column C: <kind>" (1-based), or name the bad predicate or regex.
  static Result<SyntaxQuery> compile(const TSLanguage* language, std::string_view source);

  const TSQuery* raw() const;
  std::uint32_t pattern_count() const;
  std::uint32_t capture_count() const;
  std::string_view capture_name(std::uint32_t capture_id) const;
  // The capture id of a name, or none.
  std::optional<std::uint32_t> capture_id(std::string_view name) const;
  const std::vector<QueryProperty>& pattern_properties(std::uint32_t pattern_index) const;

  // Whether every text predicate of the match's pattern holds over `source`
  // (the text the tree was parsed from).
  bool predicates_hold(const TSQueryMatch& match, std::string_view source) const;

  struct State;

 private:
  explicit SyntaxQuery(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

// One captured node of a match, as plain numbers (rows and columns 0-based,
// columns in bytes).
struct QueryCaptureHit {
  std::uint32_t capture_id = 0;
  std::uint32_t start_byte = 0;
  std::uint32_t end_byte = 0;
  std::uint32_t start_row = 0;
  std::uint32_t start_column = 0;
  std::uint32_t end_row = 0;
  std::uint32_t end_column = 0;
};

struct QueryMatchHit {
  std::uint32_t pattern_index = 0;
  std::vector<QueryCaptureHit> captures;
};

// Every match of the query over the whole tree whose predicates hold, in the
// order the runtime reports them.
std::vector<QueryMatchHit> query_matches(const SyntaxQuery& query, const TSTree* tree,
                                         std::string_view source);

}  // namespace mossvane
