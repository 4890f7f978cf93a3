/*
 * Walks the answer text once, line by line, and judges failure from the status line alone; the
 * results are views into that text, so it must outlive them.
 */
#include "tools/shell/shell_result.hpp"

namespace mossvane {

ShellResult parse_shell_result(std::string_view text) {
  ShellResult out;
  bool from_stderr = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Taken before end is clamped: for "a\nb" the passes give next 2, then 3, which ends the loop.
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a '\r' before a newline goes; one ending the text stays.
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    start = next;
    // The tool writes the command first; a later "$ " line is output, so
    // the output cannot pose as the command that ran.
    if (!out.command && line.size() >= 2 && line.starts_with("$ ")) {
      out.command = line.substr(2);
      continue;
    }
    if (line == "(no stdout)") continue;
    if (line == "stdout:" || line == "stderr:") {
      // Holds for the lines that follow until another marker.
      from_stderr = line == "stderr:";
      continue;
    }
    if (line.starts_with("exit ") || line.starts_with("[exit ") || line.starts_with("[killed")) {
      while (!line.empty() && (line.front() == '[' || line.front() == ']')) line.remove_prefix(1);
      while (!line.empty() && (line.back() == '[' || line.back() == ']')) line.remove_suffix(1);
      // A later status line replaces an earlier one.
      out.exit_status = line;
      continue;
    }
    out.lines.push_back({line, from_stderr});
  }
  return out;
}

bool shell_failed(const ShellResult& result) {
  if (!result.exit_status) return false;
  const std::string_view s = *result.exit_status;
  // "exit 10" fails: its 0 follows a 1, not a space.
  return s.find("exit 0") == std::string_view::npos && !s.ends_with(" 0");
}

}  // namespace mossvane
