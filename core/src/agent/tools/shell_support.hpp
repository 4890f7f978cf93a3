// Small helpers shared by the shell and web tools: Unicode white space,
// ASCII case, path comparison, and the tool-gate services the bodies call
// (argument reading, secret redaction, the untrusted-content frame and the
// result budget).
//
// The gate services are reached only through this header so the bodies have
// one place where they meet the gate. Until the gate's own implementations
// are linked in, `shell_support.cpp` holds equivalents that follow the same
// rules.
//
// Threads: every function is pure or reads the file system only; any thread
// may call them. Nothing here fails or throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace mossvane::shell_detail {

// Unicode White_Space (the set Rust's `char::is_whitespace` uses).
bool is_unicode_space(char32_t cp);
// Maximal runs of characters that are not Unicode white space.
std::vector<std::string_view> split_unicode_words(std::string_view text);
// The text without leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view text);
// The text with every Unicode white-space character removed.
std::string remove_unicode_space(std::string_view text);
// The words joined with single spaces.
std::string collapse_unicode_space(std::string_view text);

std::string ascii_lower(std::string_view text);

// Whether two paths name the same file: their canonical forms when both can
// be made canonical, otherwise the paths as given.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// A comparable key for a folder: its canonical form, or its absolute normal
// form when it cannot be made canonical.
std::string path_key(const std::filesystem::path& p);

// ---- tool gate services

// The member `name` when the arguments are an object and it is a string,
// unchanged; empty otherwise.
std::string arg_str(const Json& arguments, std::string_view name);
// The member `name` as a signed 64-bit integer (fractions truncated toward
// zero, out-of-range values saturated); `fallback` for anything else.
std::int64_t arg_int(const Json& arguments, std::string_view name, std::int64_t fallback);

// Masks credentials in text that leaves the core (tool results, job tails,
// labels).
std::string redact(std::string_view text);
// Frames text from the outside world when it looks like instructions aimed
// at the model.
std::string wrap_untrusted(std::string_view tool_name, std::string text);
// Applies a character budget to a tool result.
std::string apply_result_budget(const std::filesystem::path& workspace_root, std::string_view tool_name,
                                std::string text, std::size_t budget_chars);

}  // namespace mossvane::shell_detail
