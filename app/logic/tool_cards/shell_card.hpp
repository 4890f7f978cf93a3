// The parse of a Bash result the shell card and the transcript's compact
// rows draw: the command the tool wrote first, the output lines with the
// stream each came from, and the exit status line; plus the card's
// failed flag, the initial open state and the collapsed tail.
//
// Any thread; pure functions over the result text. Nothing fails: every
// line without a meaning of its own is an output line.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace mossvane {

struct ShellLine {
  std::string_view text;  // untrimmed
  bool from_stderr = false;
};

struct ShellResult {
  std::vector<ShellLine> lines;
  std::optional<std::string_view> command;
  // "[" and "]" removed from both ends, for example "exit 1".
  std::optional<std::string_view> exit_status;
};
ShellResult parse_shell_result(std::string_view text);

// An exit status that neither contains "exit 0" nor ends with " 0". No
// status line is never a failure.
bool shell_failed(const ShellResult& result);
// A failed command with at most 20 output lines starts open.
inline constexpr std::size_t kShellOpenLimit = 20;
bool shell_card_starts_open(const ShellResult& result);

// The collapsed card's tail: the indexes of the last four lines that are
// not blank, in output order.
inline constexpr std::size_t kShellTailLines = 4;
std::vector<std::size_t> shell_tail_lines(const ShellResult& result);

}  // namespace mossvane
