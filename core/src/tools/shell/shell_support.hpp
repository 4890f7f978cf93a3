// Small helpers shared by the shell and web tools: Unicode white space,
// ASCII case and path comparison. Secret redaction (redact.hpp), argument
// reading (args.hpp), the untrusted-content frame (injection.hpp) and the
// result budget (budget.hpp) are the gate's own.
//
// Threads: every function is pure or reads the file system only; any thread
// may call them. Nothing here fails or throws.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"

namespace mossvane::shell_detail {

// Unicode White_Space (the set Rust's `char::is_whitespace` uses).
bool is_unicode_space(char32_t cp);
// Maximal runs of characters that are not Unicode white space.
std::vector<std::string_view> split_unicode_words(std::string_view text);
// The text with every Unicode white-space character removed.
std::string remove_unicode_space(std::string_view text);
// The words joined with single spaces.
std::string collapse_unicode_space(std::string_view text);

// A comparable key for a folder: its canonical form, or its absolute normal
// form when it cannot be made canonical.
std::string path_key(const std::filesystem::path& p);
}  // namespace mossvane::shell_detail
