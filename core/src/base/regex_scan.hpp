// A regular expression matcher for scans over many subjects (every line of
// every file of a search) that tells a limit hit apart from no match: when
// the engine gives up on one subject (the match, depth or heap limit of
// `RegexOptions`), the caller can count that subject as unsearched and go on,
// instead of taking the miss for an answer. Compiled with the same flags
// and limits as `Pcre2Regex`, so it matches exactly what that type matches.
//
// Threads: one matcher per thread (it keeps its match data).
// Failures: `compile` returns the engine's message with the offset, like
// `Pcre2Regex::compile`.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/regex.hpp"
#include "base/result.hpp"

namespace mossvane {

class ScanMatcher {
 public:
  static Result<ScanMatcher> compile(std::string_view pattern, const RegexOptions& options = {});

  ScanMatcher(ScanMatcher&&) noexcept;
  ScanMatcher& operator=(ScanMatcher&&) noexcept;
  ~ScanMatcher();

  // The first match at or after `offset`; none when there is none or the
  // engine hit a limit (then `hit_limit` is true until the next call).
  std::optional<RegexMatch> find(std::string_view subject, std::size_t offset = 0);
  bool hit_limit() const { return hit_limit_; }

 private:
  struct State;
  explicit ScanMatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  bool hit_limit_ = false;
};

}  // namespace mossvane
