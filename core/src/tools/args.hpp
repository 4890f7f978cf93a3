// The small rules every workspace tool shares: reading one argument of a
// tool call and confining a path argument to the workspace (both from the
// lower layers, included here so a tool needs one header), finding the
// identifier at a line and column, translating a glob into an anchored
// expression, and the text of a call made after the operator stopped the run.
//
// Threads: any. Nothing here keeps state.
// Failures: `resolve_workspace_path` and `identifier_at_position` return the
// refusal or failure text the tools show unchanged (as the error's message);
// the argument readers and `glob_to_regex` never fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/json_args.hpp"
#include "base/regex.hpp"
#include "base/result.hpp"
#include "store/workspace_path.hpp"

namespace mossvane {

// The identifier under a 1-based line and column of a workspace file (ASCII
// letters, digits and '_'; a cursor just behind an identifier counts as on
// it). Failure texts: the refusal of `resolve_workspace_path`, "could not
// read `{path}` for position fallback: {error}", "line {line} is outside
// `{path}`", "position is on an empty line", "position is not on an
// identifier".
Result<std::string> identifier_at_position(const std::filesystem::path& workspace_root,
                                           std::string_view requested, std::uint64_t line,
                                           std::uint64_t column);

// The expression text a glob translates to: "**" any run (a following '/'
// absorbed), '*' a run without '/', '?' one character but '/', the twelve
// special characters escaped, anchored with "^" and "$".
std::string glob_to_regex_text(std::string_view glob);
// The compiled, case-sensitive form; a translation that does not compile
// gives an expression matching only the empty text.
Pcre2Regex glob_to_regex(std::string_view glob);

// "cancelled: the operator stopped the run."
inline constexpr std::string_view kCancelledToolResult = "cancelled: the operator stopped the run.";
inline std::string cancelled_tool_result() { return std::string(kCancelledToolResult); }

}  // namespace mossvane
