#include "roster/text_util.hpp"

#include <cstddef>
#include <optional>

#include "base/utf8.hpp"

namespace mossvane::roster_util {

bool is_white_space(char32_t cp) {
  if (cp >= 0x09 && cp <= 0x0D) return true;
  switch (cp) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim(std::string_view text) {
  // Leading: decode forward until a non-space character.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    std::optional<char32_t> cp = utf8_decode_next(text, next);
    if (!cp || !is_white_space(*cp)) break;
    start = next;
  }
  // Trailing: step back one character at a time.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && utf8_is_continuation(static_cast<unsigned char>(text[begin]))) --begin;
    std::size_t pos = begin;
    std::optional<char32_t> cp = utf8_decode_next(text, pos);
    if (!cp || pos != end || !is_white_space(*cp)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

bool is_single_path_component(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return utf8_is_valid(name);
}

}  // namespace mossvane::roster_util
