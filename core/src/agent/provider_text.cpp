/*
 * Text helpers behind the provider code; the trimming ones return views into the caller's text,
 * which must outlive them.
 */
#include "agent/provider_text.hpp"

#include <optional>

#include "base/utf8.hpp"

namespace mossvane::provider_text {

bool is_unicode_space(char32_t c) { return is_unicode_white_space(c); }

std::string_view trim(std::string_view text) { return trim_unicode(text); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    // Bytes of multi-byte UTF-8 characters lie outside this range and pass through unchanged.
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

std::string_view trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace mossvane::provider_text
