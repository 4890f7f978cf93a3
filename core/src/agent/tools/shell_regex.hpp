// A small PCRE2 wrapper for the shell and web tools: patterns compiled once
// (UTF, Unicode properties, invalid UTF-8 subjects allowed, JIT when it is
// available) and matched with match and depth limits, so a pathological
// subject counts as "no match" instead of hanging a tool call.
//
// Threads: a compiled `ToolRegex` is immutable; any number of threads may
// match with it at once (each match makes its own match data). Construction
// never throws: a pattern that does not compile matches nothing and reports
// `ok() == false` (a bug, caught by the tests that compile every pattern).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossvane::shell_detail {

// Byte spans of a match: index 0 is the whole match, then each group; a group
// that did not take part is none.
struct RegexMatch {
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> spans;

  std::size_t start() const { return spans[0]->first; }
  std::size_t end() const { return spans[0]->second; }
  // The text of group `i` (empty when it did not take part).
  std::string_view group(std::string_view subject, std::size_t i) const;
  bool has_group(std::size_t i) const { return i < spans.size() && spans[i].has_value(); }
};

// PCRE2_DOLLAR_ENDONLY: `$` matches only at the very end, never before a
// final line feed (the meaning the patterns were written for).
inline constexpr std::uint32_t kRegexDollarEndOnly = 0x00000010u;

class ToolRegex {
 public:
  // `extra_options` are PCRE2 compile options added to UTF|UCP|MATCH_INVALID_UTF.
  explicit ToolRegex(std::string_view pattern, std::uint32_t extra_options = 0);
  ~ToolRegex();
  ToolRegex(const ToolRegex&) = delete;
  ToolRegex& operator=(const ToolRegex&) = delete;

  bool ok() const { return code_ != nullptr; }

  // The first match starting at or after byte `offset`.
  std::optional<RegexMatch> find(std::string_view subject, std::size_t offset = 0) const;
  bool matches(std::string_view subject) const { return find(subject).has_value(); }

  // Every non-overlapping match, leftmost first.
  std::vector<RegexMatch> find_all(std::string_view subject) const;

  // Each match replaced by what `replacement` makes of it.
  std::string replace_all(std::string_view subject,
                          const std::function<std::string(const RegexMatch&)>& replacement) const;
  // Each match replaced by a fixed text.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  void* code_ = nullptr;  // pcre2_code_8*
};

}  // namespace mossvane::shell_detail
