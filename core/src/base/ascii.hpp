// ASCII-only case helpers for protocol words, names and keys (letters
// outside A-Z are left as they are; no locale is consulted), and the rule
// of plain word names.
//
// Threads: any. Nothing fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mossvane {

constexpr char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  }
  return true;
}

// A letter, digit, "_" or "-" of ASCII: the characters of names that cross
// a wire (tool names, topics, secret names).
constexpr bool is_ascii_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// 1 to `max_size` word characters.
constexpr bool is_ascii_word(std::string_view text, std::size_t max_size) {
  if (text.empty() || text.size() > max_size) return false;
  for (const char c : text) {
    if (!is_ascii_word_char(c)) return false;
  }
  return true;
}

}  // namespace mossvane
