// The texts of background job notices, written by the job table and read
// back by the run loop and the panels: one place for their shape, with the
// parser next to the producer so the two cannot drift apart.
//
// Pure functions; any thread. Parsers return none for text of another shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

inline constexpr std::string_view kJobNoticePrefix = "[background job ";
inline constexpr std::string_view kJobFinishedMid = " finished, exit ";
inline constexpr std::string_view kJobFinishedAfter = ", after ";
inline constexpr std::string_view kJobFinishedCommand = "s] $ ";
inline constexpr std::string_view kJobFinishedCollect = " — collect its output with BashOutput {\"job_id\": ";
inline constexpr std::string_view kJobFinishedEnd = "}.";
// The exit code of a job that ended without one (by a signal).
inline constexpr std::string_view kUnknownExitCode = "?";

// "[background job {id} finished, exit {code}, after {seconds}s] $ {command}
// — collect its output with BashOutput {"job_id": {id}}."
std::string format_job_finished_notice(std::uint64_t id, std::optional<int> exit_code, std::uint64_t seconds,
                                       std::string_view command);

struct JobFinishedNotice {
  std::uint64_t id = 0;
  std::optional<int> exit_code;  // none for "?"
  std::uint64_t seconds = 0;
  std::string command;
};

std::optional<JobFinishedNotice> parse_job_finished_notice(std::string_view text);

// "{code}" or "?".
std::string job_exit_text(std::optional<int> exit_code);

}  // namespace mossvane
