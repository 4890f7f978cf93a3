// Small text rules the code tools share: Unicode white space, line
// splitting, whitespace collapsing, numbered lines and reading a file as
// strict UTF-8 text.
//
// Threads: any; pure functions except `read_utf8_file`, which reads the disk.
// Failures: `read_utf8_file` returns none for a file that cannot be read or
// is not valid UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"

namespace mossvane::codetext {

// Lines split at '\n', one '\r' before each '\n' dropped; a final line break
// makes no extra empty line; an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// Lines split at '\n' with a trailing '\r' of each line dropped, keeping the
// empty line after a final '\n' ("a\n" gives "a" and "").
std::vector<std::string_view> split_lines_keep_last(std::string_view text);

// Runs of white space reduced to one blank, ends trimmed.
std::string collapse_whitespace(std::string_view text);

// "{n:>5}\t{line}".
std::string numbered_line(std::size_t number, std::string_view line);

// The whole file when it can be read and is valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// A path as UTF-8 text, invalid bytes replaced, '\' turned into '/'.
std::string path_text(const std::filesystem::path& path);

}  // namespace mossvane::codetext
