/*
 * Formats what the subcommands print and supplies the exit codes for usage errors and failures.
 * Messages and listing text pass through escape_controls, which rewrites control characters, and
 * the finished string goes out in a single fwrite with its explicit length, so embedded zero bytes
 * cannot cut it short. The print functions differ in how they end a line and whether line breaks
 * inside the text survive.
 */
#include "command_output.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

namespace mossvane::headless {

// Only the message is escaped; command and usage are written as given, so callers should pass
// fixed text for them.
int usage_error(std::string_view command, std::string_view message, std::string_view usage) {
  std::string text = "mossvane-headless ";
  text.append(command).append(": ").append(escape_controls(message, true)).append("\n");
  if (!usage.empty()) text.append("\nusage:\n").append(usage);
  std::fwrite(text.data(), 1, text.size(), stderr);
  return 2;
}

int report_failure(std::string_view message) {
  std::string line = escape_controls(message, true);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

std::string escape_controls(std::string_view text, bool keep_line_breaks) {
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned code) { out += fmt::format("\\u{:04x}", code); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Tested before the general control range, which also contains both characters. A carriage
    // return is not exempt and is escaped in either mode.
    if (c == '\n' || c == '\t') {
      if (keep_line_breaks) {
        out.push_back(static_cast<char>(c));
      } else {
        escape(c);
      }
    } else if (c < 0x20 || c == 0x7f) {
      escape(c);
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      escape(static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

void print_text(std::string_view text) {
  std::string line = escape_controls(text, true);
  // Empty text still prints a line break; text already ending in one gets no second.
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void print_line(std::string_view text) {
  std::string line = escape_controls(text, true);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void print_fields(std::initializer_list<std::string_view> fields) {
  std::string line;
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) line += '\t';
    first = false;
    // Escaping tabs inside a field keeps the number of columns equal to the number of fields.
    line += escape_controls(field, false);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace mossvane::headless
