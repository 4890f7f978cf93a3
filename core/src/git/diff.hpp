// Unified diff text of one file as numbered rows, hunk headers read into
// their ranges, and the short title a hunk is shown with ("Lines 10–14 · +2
// · in fn parse"): the Source Control panel's diff rows, the file diff job
// and the inline previews use these.
//
// Threads: any. Pure functions of their arguments; nothing fails (a header
// that does not parse is none, and its title is the line itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

enum class DiffLineKind { HunkHeader, Added, Removed, Context };

// One row of a parsed diff.
//   HunkHeader: no numbers; `text` is the whole "@@" line.
//   Added:      `first` = line number in the new file.
//   Removed:    `first` = line number in the old file.
//   Context:    `first` = old line number, `second` = new line number.
// `text` of the other kinds is the line without its leading "+", "-" or
// space.
struct DiffLine {
  DiffLineKind kind = DiffLineKind::Context;
  std::optional<std::uint32_t> first;
  std::optional<std::uint32_t> second;
  std::string text;
  bool operator==(const DiffLine&) const = default;
};

struct HunkHeader {
  std::uint32_t old_start = 0;
  std::uint32_t old_count = 0;
  std::uint32_t new_start = 0;
  std::uint32_t new_count = 0;
  // What follows the closing "@@", trimmed (git's enclosing function line).
  std::string section;
  bool operator==(const HunkHeader&) const = default;
};

// The rows of one file's unified diff, in order; file headers before the
// first hunk are skipped, and so is git's "\ No newline at end of file".
std::vector<DiffLine> parse_diff_lines(std::string_view diff);

// "@@ -a,b +c,d @@ section"; none when the line is not such a header.
std::optional<HunkHeader> parse_hunk_header(std::string_view line);

// The title of the hunk that starts with this header line.
std::string describe_diff_hunk(std::string_view header_line);

// The text, or, when it has more than `max_chars` characters, its first
// (max - 1) / 2 characters, "…" and its last characters, `max_chars` in all.
std::string shorten_middle(std::string_view text, std::size_t max_chars);

// Declaration keywords that never name a hunk's function (compared with an
// ASCII-lower-cased copy of the word).
bool is_code_keyword(std::string_view word);

}  // namespace mossvane
