// Compiles tree-sitter queries and runs them over parsed trees, filtering each match by its text
// predicates. SyntaxQuery::compile turns the runtime's flat list of predicate steps into Predicate
// values once, regexes included; query_matches then walks a tree with a cursor and keeps the
// matches for which predicates_hold. The prepared state sits behind a shared pointer to const, so
// copies of a SyntaxQuery use one compiled TSQuery. The width macro has to be defined before
// pcre2.h, because it selects the 8-bit flavour of the PCRE2 functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "syntax/query.hpp"

#include <pcre2.h>
#include <tree_sitter/api.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstdlib>

namespace mossvane {

void TsParserDeleter::operator()(TSParser* parser) const { ts_parser_delete(parser); }
void TsTreeDeleter::operator()(TSTree* tree) const { ts_tree_delete(tree); }
void TsQueryCursorDeleter::operator()(TSQueryCursor* cursor) const { ts_query_cursor_delete(cursor); }

Result<TsParserPtr> new_parser(const TSLanguage* language) {
  // Checked first because the refusal message below reads the ABI version out of the grammar.
  if (language == nullptr) return fail_text("no grammar given");
  TsParserPtr parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), language)) {
    return fail_text(fmt::format("the tree-sitter runtime refuses a grammar of ABI version {}",
                                 ts_language_abi_version(language)));
  }
  return parser;
}

// A refused grammar also comes back as a null tree; the error text from new_parser is dropped. The
// parser is destroyed on return, which the tree outlives. The length is passed along, so the text
// needs no terminating zero, but the runtime counts bytes in 32 bits.
TsTreePtr parse_text(const TSLanguage* language, std::string_view text) {
  auto parser = new_parser(language);
  if (!parser.has_value()) return nullptr;
  return TsTreePtr(ts_parser_parse_string(parser.value().get(), nullptr, text.data(),
                                          static_cast<std::uint32_t>(text.size())));
}

// A null tree counts as having no error, so a caller that must tell a failed parse apart has to
// check for null itself.
bool syntax_tree_has_error(const TSTree* tree) {
  return tree != nullptr && ts_node_has_error(ts_tree_root_node(tree));
}

std::string syntax_tree_sexp(const TSTree* tree) {
  if (tree == nullptr) return {};
  char* text = ts_node_string(ts_tree_root_node(tree));
  std::string out = text == nullptr ? std::string() : std::string(text);
  // The runtime allocates this string with malloc and hands it over, so it is copied out and then
  // released with free, not delete.
  free(text);
  return out;
}

namespace {

// Held through a shared pointer, which keeps Predicate copyable: copies refer to one compiled
// regex, freed with the last of them.
struct PcreCodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using PcreCode = std::shared_ptr<pcre2_code>;

enum class PredicateKind { Eq, Match, AnyOf, AlwaysTrue };

// One prepared predicate; which fields count depends on the kind: `other` or `text` for Eq,
// `regex` for Match, `values` for AnyOf. The spelling prefixes become the two flags, so
// #any-not-eq? is an Eq with `positive` and `match_all` both false.
struct Predicate {
  PredicateKind kind = PredicateKind::AlwaysTrue;
  bool positive = true;
  bool match_all = true;               // false for the any- forms
  std::uint32_t capture = 0;           // the tested capture
  std::optional<std::uint32_t> other;  // #eq? @a @b
  std::string text;                    // #eq? @a "text"
  std::vector<std::string> values;     // #any-of?
  PcreCode regex;                      // #match?
};

// The views refer to string literals, so they stay valid for the life of the process.
std::string_view query_error_kind(TSQueryError error) {
  switch (error) {
    case TSQueryErrorSyntax:
      return "invalid syntax";
    case TSQueryErrorNodeType:
      return "unknown node type";
    case TSQueryErrorField:
      return "unknown field";
    case TSQueryErrorCapture:
      return "unknown capture";
    case TSQueryErrorStructure:
      return "impossible pattern structure";
    case TSQueryErrorLanguage:
      return "incompatible language";
    default:
      return "error";
  }
}

Result<PcreCode> compile_regex(const std::string& pattern) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  // The pattern goes in with its length, so a zero byte inside it does not cut it short. On
  // failure the call returns null and fills in `code` and `offset`, from which the error text is
  // built.
  pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_UCP, &code, &offset, nullptr);
  if (re == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return fail_text(fmt::format("query regex `{}` does not compile at offset {}: {}", pattern, offset,
                                 reinterpret_cast<const char*>(buffer)));
  }
  pcre2_jit_compile(re, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when unavailable
  return PcreCode(re, PcreCodeDeleter{});
}

// An unanchored search; a match or depth limit hit counts as no match.
bool regex_finds(const pcre2_code* re, std::string_view text) {
  // Match data and context are made anew for each call, so that threads sharing one compiled regex
  // share no scratch memory.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(re, nullptr);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  // These limits bound the backtracking, so that a costly pattern gives up rather than stalling
  // the caller.
  pcre2_set_match_limit(context, 1000000);
  pcre2_set_depth_limit(context, 10000);
  int rc = pcre2_match(re, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, context);
  pcre2_match_context_free(context);
  pcre2_match_data_free(data);
  // Negative results cover a plain miss, a limit hit and text that is not valid UTF-8 alike. With
  // #not-match? such a failure therefore makes the predicate hold.
  return rc >= 0;
}

}  // namespace

// What compile prepares and all copies of a SyntaxQuery share. `capture_names` is indexed by
// capture id, `predicates` and `properties` by pattern index. It owns the TSQuery, so an early
// error return from compile frees the query as well.
struct SyntaxQuery::State {
  TSQuery* query = nullptr;
  std::vector<std::string> capture_names;
  std::vector<std::vector<Predicate>> predicates;  // per pattern
  std::vector<std::vector<QueryProperty>> properties;
  ~State() {
    // Null here means that ts_query_new rejected the source and there is nothing to free.
    if (query != nullptr) ts_query_delete(query);
  }
};

namespace {

// Turns the steps of one predicate (up to its Done step) into a `Predicate`.
Result<std::optional<Predicate>> read_predicate(const TSQuery* query, const TSQueryPredicateStep* steps,
                                                std::uint32_t count, std::vector<QueryProperty>& properties) {
  // Valid for string steps alone: in a capture step the same `value_id` field is a capture id, not
  // a string id. Callers check the step type first.
  auto string_at = [&](std::uint32_t i) {
    std::uint32_t length = 0;
    const char* text = ts_query_string_value_for_id(query, steps[i].value_id, &length);
    return std::string(text, length);
  };
  if (count == 0 || steps[0].type != TSQueryPredicateStepTypeString) {
    return fail_text("query predicate without a name");
  }
  std::string name = string_at(0);
  // Of the directives, `set!` with a string key is recorded and the rest are dropped. A value is
  // optional: without one the property is stored with nullopt.
  if (!name.empty() && name.back() == '!') {
    if (name == "set!" && count >= 2 && steps[1].type == TSQueryPredicateStepTypeString) {
      QueryProperty property{string_at(1), std::nullopt};
      if (count >= 3 && steps[2].type == TSQueryPredicateStepTypeString) property.value = string_at(2);
      properties.push_back(std::move(property));
    }
    // An empty optional means there is nothing to test, which compile tells apart from an error.
    return std::optional<Predicate>{};
  }
  Predicate p;
  std::string base = name;
  // Prefixes come off in a fixed order, first `any-` and then `not-`: "any-not-eq?" turns into
  // "not-eq?" and then "eq?". "any-of?" is spared because there the prefix is part of the name,
  // while "not-any-of?" loses its `not-` below and ends as "any-of?".
  if (base.rfind("any-", 0) == 0 && base != "any-of?") {
    p.match_all = false;
    base = base.substr(4);
  }
  if (base.rfind("not-", 0) == 0) {
    p.positive = false;
    base = base.substr(4);
  }
  // "is-not?" does not begin with `not-`, so both spellings get here whole.
  if (base == "is?" || base == "is-not?") return std::optional<Predicate>{};  // scope tracking: not modelled
  auto need_capture_first = [&]() -> Status {
    if (count < 2 || steps[1].type != TSQueryPredicateStepTypeCapture) {
      return fail_text(fmt::format("query predicate #{} needs a capture as its first argument", name));
    }
    p.capture = steps[1].value_id;
    return ok();
  };
  if (base == "eq?") {
    if (auto st = need_capture_first(); !st.has_value()) return unexpected(st.error());
    // The count includes the name step, so two arguments make three.
    if (count != 3) return fail_text(fmt::format("query predicate #{} takes two arguments", name));
    p.kind = PredicateKind::Eq;
    if (steps[2].type == TSQueryPredicateStepTypeCapture) {
      p.other = steps[2].value_id;
    } else {
      p.text = string_at(2);
    }
    return std::optional<Predicate>{std::move(p)};
  }
  if (base == "match?") {
    if (auto st = need_capture_first(); !st.has_value()) return unexpected(st.error());
    if (count != 3 || steps[2].type != TSQueryPredicateStepTypeString) {
      return fail_text(fmt::format("query predicate #{} takes a capture and a regex string", name));
    }
    // Compiling the regex here makes a bad one fail the whole query once, instead of at each
    // match.
    auto re = compile_regex(string_at(2));
    if (!re.has_value()) return unexpected(re.error());
    p.kind = PredicateKind::Match;
    p.regex = std::move(re.value());
    return std::optional<Predicate>{std::move(p)};
  }
  if (base == "any-of?") {
    if (auto st = need_capture_first(); !st.has_value()) return unexpected(st.error());
    p.kind = PredicateKind::AnyOf;
    // With no strings listed the set is empty: #any-of? then fails for a captured node and
    // #not-any-of? holds.
    for (std::uint32_t i = 2; i < count; ++i) {
      if (steps[i].type != TSQueryPredicateStepTypeString) {
        return fail_text(fmt::format("query predicate #{} takes strings after its capture", name));
      }
      p.values.push_back(string_at(i));
    }
    return std::optional<Predicate>{std::move(p)};
  }
  return fail_text(fmt::format("unknown query predicate #{}", name));
}

// Offsets are clamped to the source, so a text shorter than the one parsed gives a shorter view
// rather than a read past its end: bytes 10 to 20 of a 15-byte source yield the last 5. The view
// points into `source` and lives no longer than it.
std::string_view node_text(TSNode node, std::string_view source) {
  std::uint32_t start = std::min<std::uint32_t>(ts_node_start_byte(node), source.size());
  std::uint32_t end = std::min<std::uint32_t>(ts_node_end_byte(node), source.size());
  return source.substr(start, end > start ? end - start : 0);
}

// Tests one node's text. Comparing the raw outcome with `positive` does the negation: equal texts
// under #not-eq? give true == false, so the node fails.
bool predicate_holds_for(const Predicate& p, std::string_view text, const TSQueryMatch& match,
                         std::string_view source) {
  switch (p.kind) {
    case PredicateKind::Eq: {
      if (p.other) {
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
          // The comparison uses the first node that the match holds for the other capture, even
          // when that capture has several.
          if (match.captures[i].index == *p.other) {
            return (node_text(match.captures[i].node, source) == text) == p.positive;
          }
        }
        return true;  // the other capture is absent from this match
      }
      return (text == p.text) == p.positive;
    }
    case PredicateKind::Match:
      return regex_finds(p.regex.get(), text) == p.positive;
    case PredicateKind::AnyOf:
      return (std::find(p.values.begin(), p.values.end(), text) != p.values.end()) == p.positive;
    case PredicateKind::AlwaysTrue:
      return true;
  }
  return true;
}

}  // namespace

Result<SyntaxQuery> SyntaxQuery::compile(const TSLanguage* language, std::string_view source) {
  if (language == nullptr) return fail_text("no grammar given for the query");
  auto state = std::make_shared<State>();
  std::uint32_t error_offset = 0;
  TSQueryError error = TSQueryErrorNone;
  state->query =
      ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()), &error_offset, &error);
  if (state->query == nullptr) {
    std::uint32_t line = 1, column = 1;
    for (std::uint32_t i = 0; i < error_offset && i < source.size(); ++i) {
      if (source[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return fail_text(
        fmt::format("query error at line {}, column {}: {}", line, column, query_error_kind(error)));
  }
  std::uint32_t captures = ts_query_capture_count(state->query);
  // Ids run from 0 without gaps, so appending in order makes the vector index equal the capture
  // id.
  for (std::uint32_t i = 0; i < captures; ++i) {
    std::uint32_t length = 0;
    const char* name = ts_query_capture_name_for_id(state->query, i, &length);
    state->capture_names.emplace_back(name, length);
  }
  std::uint32_t patterns = ts_query_pattern_count(state->query);
  state->predicates.resize(patterns);
  state->properties.resize(patterns);
  for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
    std::uint32_t step_count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(state->query, pattern, &step_count);
    std::uint32_t begin = 0;
    // The steps of a pattern's predicates lie end to end, each group closed by a Done step. (#eq?
    // @a "x") is string, capture, string, Done: read_predicate gets three steps, and `begin` moves
    // on to 4 for the next group.
    for (std::uint32_t i = 0; i < step_count; ++i) {
      if (steps[i].type != TSQueryPredicateStepTypeDone) continue;
      auto predicate = read_predicate(state->query, steps + begin, i - begin, state->properties[pattern]);
      if (!predicate.has_value()) return unexpected(predicate.error());
      if (predicate.value()) state->predicates[pattern].push_back(std::move(*predicate.value()));
      begin = i + 1;
    }
  }
  return SyntaxQuery(std::move(state));
}

// The pointer stays owned by the shared state and is valid while some copy of this query lives.
const TSQuery* SyntaxQuery::raw() const { return state_->query; }
std::uint32_t SyntaxQuery::pattern_count() const { return ts_query_pattern_count(state_->query); }
std::uint32_t SyntaxQuery::capture_count() const {
  return static_cast<std::uint32_t>(state_->capture_names.size());
}

// An unknown id gives an empty view; otherwise the view points into the shared state.
std::string_view SyntaxQuery::capture_name(std::uint32_t capture_id) const {
  if (capture_id >= state_->capture_names.size()) return {};
  return state_->capture_names[capture_id];
}

std::optional<std::uint32_t> SyntaxQuery::capture_id(std::string_view name) const {
  for (std::size_t i = 0; i < state_->capture_names.size(); ++i) {
    if (state_->capture_names[i] == name) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

const std::vector<QueryProperty>& SyntaxQuery::pattern_properties(std::uint32_t pattern_index) const {
  // Gives callers a reference that stays valid even for a pattern index out of range.
  static const std::vector<QueryProperty> none;
  if (pattern_index >= state_->properties.size()) return none;
  return state_->properties[pattern_index];
}

// A quantified capture can hold several nodes, so the outcomes are gathered per predicate first.
// For nodes "a" and "b", #eq? @x "a" fails because not all hold, while #any-eq? @x "a" passes. A
// pattern index outside the table counts as passing.
bool SyntaxQuery::predicates_hold(const TSQueryMatch& match, std::string_view source) const {
  if (match.pattern_index >= state_->predicates.size()) return true;
  for (const Predicate& p : state_->predicates[match.pattern_index]) {
    if (p.kind == PredicateKind::AlwaysTrue) continue;
    bool any_node = false;
    bool all_hold = true;
    bool any_holds = false;
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
      if (match.captures[i].index != p.capture) continue;
      any_node = true;
      bool holds = predicate_holds_for(p, node_text(match.captures[i].node, source), match, source);
      all_hold = all_hold && holds;
      any_holds = any_holds || holds;
    }
    // A capture absent from the match (an optional or empty quantified one)
    // leaves the predicate satisfied.
    if (!any_node) continue;
    if (p.match_all ? !all_hold : !any_holds) return false;
  }
  return true;
}

std::vector<QueryMatchHit> query_matches(const SyntaxQuery& query, const TSTree* tree,
                                         std::string_view source) {
  std::vector<QueryMatchHit> hits;
  if (tree == nullptr) return hits;
  // The cursor carries the progress of the walk, so each call makes its own and the shared query
  // stays untouched.
  TsQueryCursorPtr cursor(ts_query_cursor_new());
  ts_query_cursor_exec(cursor.get(), query.raw(), ts_tree_root_node(tree));
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
    if (!query.predicates_hold(match, source)) continue;
    QueryMatchHit hit;
    hit.pattern_index = match.pattern_index;
    // The capture array belongs to the cursor and is good only until the next match is fetched,
    // hence the copy into plain numbers.
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
      TSNode node = match.captures[i].node;
      TSPoint start = ts_node_start_point(node);
      TSPoint end = ts_node_end_point(node);
      hit.captures.push_back(QueryCaptureHit{match.captures[i].index, ts_node_start_byte(node),
                                             ts_node_end_byte(node), start.row, start.column, end.row,
                                             end.column});
    }
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace mossvane
