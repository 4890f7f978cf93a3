/*
 * Text helpers built on the UTF-8 base functions: two line splitters that differ in whether the
 * piece after a final line break survives, and functions that collapse blanks, number lines, load
 * files and spell paths.
 */
#include "tools/code/code_text.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/utf8.hpp"
#include "tools/edit/edit_text.hpp"
#include "tools/files/file_io.hpp"

namespace mossvane::codetext {

// The returned views point into the caller's buffer, which must outlive them. An empty text gives
// one empty line.
std::vector<std::string_view> split_lines_keep_last(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // This also applies to the last piece, so "a\r" without a line break gives "a".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::vector<std::string_view> split_lines(std::string_view text) { return text_lines(text); }

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    auto c = utf8_decode_next(text, pos);
    if (c && is_unicode_white_space(*c)) {
      // Blanks are only remembered here and written before the next visible character, so trailing
      // ones vanish; while the output is still empty they are leading ones and are dropped.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string numbered_line(std::size_t number, std::string_view line) {
  return fmt::format("{:>5}\t{}", number, line);
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text.has_value()) return std::nullopt;
  return std::move(text.value());
}

std::string path_text(const std::filesystem::path& path) {
  std::string text = utf8_sanitize(path.native());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

}  // namespace mossvane::codetext
