#include "agent/provider_text.hpp"

#include <optional>

#include "base/utf8.hpp"

namespace mossvane::provider_text {

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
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
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim(std::string_view text) {
  // Leading: decode forward while the characters are white space.
  std::size_t start = 0;
  while (start < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[start]);
    if (b < 0x80) {
      if (!is_unicode_space(b)) break;
      ++start;
      continue;
    }
    std::size_t pos = start;
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    if (!c || !is_unicode_space(*c)) break;
    start = pos;
  }
  // Trailing: find the start of the last character and test it.
  std::size_t end = text.size();
  while (end > start) {
    const unsigned char b = static_cast<unsigned char>(text[end - 1]);
    if (b < 0x80) {
      if (!is_unicode_space(b)) break;
      --end;
      continue;
    }
    std::size_t begin = end - 1;
    while (begin > start && utf8_is_continuation(static_cast<unsigned char>(text[begin]))) --begin;
    std::size_t pos = begin;
    const std::optional<char32_t> c = utf8_decode_next(text, pos);
    if (!c || pos != end || !is_unicode_space(*c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

std::string_view trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace mossvane::provider_text
