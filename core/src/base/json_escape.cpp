/*
 * Converts between JSON string syntax and UTF-8 text in both directions. `read_quoted` copies
 * plain runs and hands each backslash to `decode`, which reads hex digits through `read_hex4` and
 * joins surrogate pairs; `append_quoted` does the reverse. Reading works on a local index and
 * moves the caller's `pos` only on success, so a failed read can be reported or retried from the
 * same place.
 */
#include "base/json_escape.hpp"

#include "base/percent_decode.hpp"
#include "base/utf8.hpp"

namespace mossvane::json_escape {

namespace {

// Four hex digits from `i`; on failure `i` names the offending character.
bool read_hex4(std::string_view text, std::size_t& i, std::uint32_t& out, EscapeFailure& failure) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (i >= text.size()) {
      failure = {Failure::End, i, 0};
      return false;
    }
    const int v = hex_digit_value(text[i]);
    if (v < 0) {
      failure = {Failure::InvalidHexDigit, i, 0};
      return false;
    }
    // Each digit shifts the earlier ones up by four bits: "00e9" ends as 0xE9.
    out = out * 16 + static_cast<std::uint32_t>(v);
    ++i;
  }
  return true;
}

}  // namespace

std::optional<EscapeFailure> decode(std::string_view text, std::size_t& pos, std::string& out) {
  std::size_t i = pos + 1;  // past the backslash
  if (i >= text.size()) return EscapeFailure{Failure::End, i, 0};
  const char letter = text[i];
  char plain = 0;
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      plain = letter;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return EscapeFailure{Failure::InvalidLetter, i, 0};
  }
  ++i;
  if (letter != 'u') {
    out.push_back(plain);
    pos = i;
    return std::nullopt;
  }
  EscapeFailure failure;
  std::uint32_t cp = 0;
  if (!read_hex4(text, i, cp, failure)) return failure;
  // `i` is already past the four digits here, so `at` names the character after them. Testing the
  // low range first leaves only high surrogates to look for a partner.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return EscapeFailure{Failure::LoneSurrogate, i, 0};
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // Kept because `i` moves on while the partner's backslash and `u` are checked, and the failure
    // reports both places.
    const std::size_t pair_at = i;
    if (i >= text.size() || text[i] != '\\')
      return EscapeFailure{Failure::UnexpectedEndOfHexEscape, i, pair_at};
    ++i;
    if (i >= text.size() || text[i] != 'u')
      return EscapeFailure{Failure::UnexpectedEndOfHexEscape, i, pair_at};
    ++i;
    std::uint32_t low = 0;
    if (!read_hex4(text, i, low, failure)) return failure;
    if (low < 0xDC00 || low > 0xDFFF) return EscapeFailure{Failure::LoneSurrogate, i, 0};
    // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  utf8_append(out, static_cast<char32_t>(cp));
  pos = i;
  return std::nullopt;
}

bool read_quoted(std::string_view text, std::size_t& pos, std::string& out) {
  if (pos >= text.size() || text[pos] != '"') return false;
  // The caller's text ends here; a failure cuts `out` back to this length, dropping runs and
  // escapes already appended.
  const std::size_t kept = out.size();
  std::size_t i = pos + 1;
  while (i < text.size()) {
    // Copy the run up to the next quote, backslash or control character.
    std::size_t end = i;
    while (end < text.size() && text[end] != '"' && text[end] != '\\' &&
           static_cast<unsigned char>(text[end]) >= 0x20)
      ++end;
    out.append(text.substr(i, end - i));
    i = end;
    if (i >= text.size() || static_cast<unsigned char>(text[i]) < 0x20) break;
    if (text[i] == '"') {
      // Checked once over the whole decoded string, and only from `kept` on, so bytes the caller
      // already had cannot make it fail.
      if (!utf8_is_valid(std::string_view(out).substr(kept))) break;
      pos = i + 1;
      return true;
    }
    // A value from `decode` means failure; on success it has moved `i` past the escape.
    if (decode(text, i, out)) break;
  }
  out.resize(kept);
  return false;
}

void append_quoted(std::string& out, std::string_view text) {
  // The second call works on the sanitized text, so the recursion ends only if that text passes
  // this same check.
  if (!utf8_is_valid(text)) {
    append_quoted(out, utf8_sanitize(text));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control
    // characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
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
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

std::string quote(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

}  // namespace mossvane::json_escape
