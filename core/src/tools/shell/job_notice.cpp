/*
 * Builds the one-line notice for a finished background job and reads it back, using the same text
 * constants both ways. The parser eats its view from the front, one literal or number at a time,
 * until the command begins, then matches the ending from the back. A mismatch at any step gives
 * nullopt, and the partly filled result is dropped.
 */
#include "tools/shell/job_notice.hpp"

#include <charconv>

#include <fmt/format.h>

namespace mossvane {

namespace {

bool take(std::string_view& s, std::string_view prefix) {
  // A mismatch leaves the view untouched, so the caller can test for "?" and then read a number at
  // the same position.
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

template <class T>
bool take_number(std::string_view& s, T& out) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0) return false;
  const auto r = std::from_chars(s.data(), s.data() + n, out);
  // Digits too large for T are refused instead of wrapping, and the view is not advanced.
  if (r.ec != std::errc()) return false;
  s.remove_prefix(n);
  return true;
}

}  // namespace

std::string job_exit_text(std::optional<int> exit_code) {
  return exit_code ? std::to_string(*exit_code) : std::string(kUnknownExitCode);
}

std::string format_job_finished_notice(std::uint64_t id, std::optional<int> exit_code, std::uint64_t seconds,
                                       std::string_view command) {
  return fmt::format("{}{}{}{}{}{}{}{}{}{}{}", kJobNoticePrefix, id, kJobFinishedMid,
                     job_exit_text(exit_code), kJobFinishedAfter, seconds, kJobFinishedCommand, command,
                     kJobFinishedCollect, id, kJobFinishedEnd);
}

std::optional<JobFinishedNotice> parse_job_finished_notice(std::string_view text) {
  JobFinishedNotice out;
  if (!take(text, kJobNoticePrefix) || !take_number(text, out.id) || !take(text, kJobFinishedMid)) {
    return std::nullopt;
  }
  if (!take(text, kUnknownExitCode)) {
    int code = 0;
    if (!take_number(text, code)) return std::nullopt;
    out.exit_code = code;
  }
  if (!take(text, kJobFinishedAfter) || !take_number(text, out.seconds) || !take(text, kJobFinishedCommand)) {
    return std::nullopt;
  }
  // The command may hold anything, so the end is found from the back.
  const std::string suffix =
      std::string(kJobFinishedCollect) + std::to_string(out.id) + std::string(kJobFinishedEnd);
  // The size test must come first, as the subtraction would wrap for a short text. The suffix
  // repeats the parsed id, so a notice whose two ids differ is refused.
  if (text.size() < suffix.size() || text.substr(text.size() - suffix.size()) != suffix) return std::nullopt;
  out.command = std::string(text.substr(0, text.size() - suffix.size()));
  return out;
}

}  // namespace mossvane
