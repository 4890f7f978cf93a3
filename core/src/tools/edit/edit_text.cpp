// Text rules shared by the edit, patch and checkpoint code.
#include "tools/edit/edit_text.hpp"

#include <cstdio>

#include "base/utf8.hpp"

namespace mossvane {

// Splits text into views, quotes it for messages and converts its line breaks. Both splitters
// return views into the caller's buffer, so that buffer must outlive the result. They differ at
// the end: "a\n" is one line for text_lines but two pieces, "a" and "", for lf_pieces.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, nl - pos);
    // An unterminated last line has already left through the branch above, so a CR at its end
    // stays.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

std::vector<std::string_view> lf_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      pieces.push_back(text.substr(pos));
      return pieces;
    }
    pieces.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
}

std::string quoted_literal(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out += '"';
  return out;
}

bool file_uses_crlf(std::string_view file_text) { return file_text.find("\r\n") != std::string_view::npos; }

std::string with_line_endings(std::string_view text, bool crlf) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Dropping the CR of a pair first lets the next line add it back, so CR LF input does not
    // become CR CR LF.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && crlf) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace mossvane
