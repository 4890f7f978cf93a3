// The small rules every workspace tool shares: reading one argument of a
// tool call, confining a path argument to the workspace (following links and
// refusing anything that leads out), opening a confined path for writing
// without following a link swapped in afterwards, finding the identifier at
// a line and column, translating a glob into an anchored expression, and the
// text of a call made after the operator stopped the run.
//
// Threads: any. Nothing here keeps state.
// Failures: `resolve_workspace_path` and `identifier_at_position` return the
// refusal or failure text the tools show unchanged (as the error's message);
// the argument readers and `glob_to_regex` never fail.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/regex.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

// The member `key` when `arguments` is an object and the member is a string
// (unchanged, not trimmed); empty text otherwise.
std::string arg_str(const Json& arguments, std::string_view key);

// The member `key` as a signed 64-bit integer: integers as they are (an
// unsigned one above the signed range gives the maximum), numbers with a
// fraction or exponent truncated toward zero and saturated (NaN gives 0);
// `fallback` for anything else, including numbers written as strings.
std::int64_t arg_int(const Json& arguments, std::string_view key, std::int64_t fallback);

// Drops "." components and lets each ".." remove the component before it (a
// ".." with nothing left to remove is dropped). No file system access.
std::filesystem::path normalize_path_lexically(const std::filesystem::path& path);

// Resolves a path argument to an absolute path inside the workspace: joined
// to the root (an absolute argument replaces it), refused when it leaves the
// root lexically, then resolved through the file system (links followed in
// the deepest existing part; names not yet existing are kept) and refused
// when a link led out of the canonical root. The error message is one of the
// "Refused: ..." texts the tools return unchanged.
Result<std::filesystem::path> resolve_workspace_path(const std::filesystem::path& workspace_root,
                                                     std::string_view requested);

// Opens a path that `resolve_workspace_path` returned, walking from "/" one
// component at a time without following any symbolic link, so a link put in
// place after the check cannot redirect the write. `flags` are open(2) flags
// for the last component (O_NOFOLLOW and O_CLOEXEC are added); with
// `create_parents`, missing folders on the way are made (0777 before the
// umask). Returns the descriptor (the caller closes it) or the errno error
// (ELOOP or ENOTDIR when a link is met).
Result<int> open_resolved_path(const std::filesystem::path& resolved, int flags, mode_t mode,
                               bool create_parents);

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
