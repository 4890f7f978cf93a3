// The parse of the text the Bash tool answers with: the command it wrote
// first, the output lines with the stream each came from, and the exit
// status line. The shell card draws it, and a run's ending reads from it
// whether a command that ran exited badly (the call itself succeeds: it
// reported the exit).
//
// Any thread; pure functions over the result text. Nothing fails: every
// line without a meaning of its own is an output line.
#pragma once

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

}  // namespace mossvane
