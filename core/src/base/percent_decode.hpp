// Undoing the %XX escapes of URLs and form fields (the encoding side is
// net/http_client.hpp's `form_urlencode_component`).
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mossvane {

// The value of a hex digit (either case), or -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace percent_detail {

inline std::string decode(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool escape = c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
                        hex_digit_value(text[i + 2]) >= 0;
    if (escape) {
      out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(plus_is_blank && c == '+' ? ' ' : c);
    }
  }
  return out;
}

}  // namespace percent_detail

// "%XX" escapes undone, as in a URL's path: "+" stays a plus sign, and a
// "%" without two hex digits stays as it is. The bytes come back as they
// are (not checked as UTF-8).
inline std::string percent_decode(std::string_view text) { return percent_detail::decode(text, false); }

// One application/x-www-form-urlencoded component decoded: as
// `percent_decode`, and "+" is a blank.
inline std::string form_urldecode_component(std::string_view text) {
  return percent_detail::decode(text, true);
}

}  // namespace mossvane
