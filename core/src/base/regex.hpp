// A compiled PCRE2 regular expression for the tool layer: glob patterns,
// prompt-injection patterns, the search tools' patterns, secret redaction,
// the shell risk checks and the web tools' HTML scraping. Patterns are
// compiled in UTF mode with Unicode properties and JIT where available;
// every match runs under a match limit and a depth limit, and a limit hit
// counts as no match, so a hostile pattern or subject can never hang a call.
//
// Threads: a compiled expression is immutable and may be shared and matched
// from any number of threads at once (each match makes its own match data).
// Failures: `compile` returns the engine's message with the offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

struct RegexOptions {
  bool caseless = false;
  // "$" matches only at the very end (not before a final line feed).
  bool dollar_end_only = false;
  bool multiline = false;
  // The pattern is plain text: no character of it has a special meaning
  // ("(", "[", "\E" match themselves). `dollar_end_only` and `multiline`
  // do not apply.
  bool literal = false;
  // Limits handed to the engine for every match.
  std::uint32_t match_limit = 10'000'000;
  std::uint32_t depth_limit = 10'000;
};

// Byte offsets of one match in the subject.
struct RegexMatch {
  std::size_t start = 0;
  std::size_t end = 0;
};

// One match with its capture groups: index 0 is the whole match, then one
// slot per group (none when the group took no part).
using RegexCaptures = std::vector<std::optional<RegexMatch>>;

// The text of group `index` of a match in `subject`; empty when the group
// took no part or does not exist.
std::string_view group_text(const RegexCaptures& captures, std::string_view subject, std::size_t index);

class Pcre2Regex {
 public:
  // An expression that matches nothing useful until compiled; `is_match`
  // is false for every subject.
  Pcre2Regex() = default;

  static Result<Pcre2Regex> compile(std::string_view pattern, const RegexOptions& options = {});

  // True when the expression matches somewhere in `subject`.
  bool is_match(std::string_view subject) const;
  // The first match at or after byte `offset`, or none (also on a limit hit
  // or invalid UTF-8 in the subject).
  std::optional<RegexMatch> find(std::string_view subject, std::size_t offset = 0) const;
  // The first match at or after `offset` with its capture groups: index 0
  // is the whole match, then one slot per group (none when the group took
  // no part). None when there is no match, as for `find`.
  std::optional<RegexCaptures> captures(std::string_view subject, std::size_t offset = 0) const;

  // Every non-overlapping match with its groups, leftmost first. After an
  // empty match the search goes on one whole character further.
  std::vector<RegexCaptures> find_all(std::string_view subject) const;
  // `subject` with each match of `find_all` replaced by what `replacement`
  // makes of it, or by a fixed text.
  std::string replace_all(std::string_view subject,
                          const std::function<std::string(const RegexCaptures&)>& replacement) const;
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

  const std::string& pattern() const { return pattern_; }
  bool valid() const { return code_ != nullptr; }

 private:
  friend class Pcre2Matcher;
  struct Compiled;
  std::shared_ptr<const Compiled> code_;
  std::string pattern_;
};

// A pattern fixed in the source: one that does not compile is a bug, and
// the expression then matches nothing rather than taking the process down
// (the tests compile every such pattern through the code that uses it).
Pcre2Regex compile_fixed_regex(std::string_view pattern, const RegexOptions& options = {});

// One thread's matcher for an expression: it keeps its match data, so a
// search over many subjects (every line of many files) allocates once. The
// same limits apply. Not shareable between threads; make one per thread.
class Pcre2Matcher {
 public:
  explicit Pcre2Matcher(const Pcre2Regex& regex);
  ~Pcre2Matcher();
  Pcre2Matcher(const Pcre2Matcher&) = delete;
  Pcre2Matcher& operator=(const Pcre2Matcher&) = delete;

  std::optional<RegexMatch> find(std::string_view subject, std::size_t offset = 0);
  bool is_match(std::string_view subject) { return find(subject).has_value(); }
  // The last `find` gave up on its subject (the match, depth or heap limit)
  // rather than finding no match: a scan can count that subject as
  // unsearched instead of taking the miss for an answer.
  bool hit_limit() const { return hit_limit_; }

 private:
  std::shared_ptr<const Pcre2Regex::Compiled> code_;
  void* data_ = nullptr;  // pcre2_match_data
  bool hit_limit_ = false;
};

}  // namespace mossvane
