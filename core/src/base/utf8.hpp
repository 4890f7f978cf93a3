// UTF-8 text helpers: counting and cutting by Unicode scalar values,
// character-boundary arithmetic on byte indexes, strict validation and lossy
// repair. Budgets the operator and the model see ("at most 80 characters")
// count scalar values, never bytes, and a cut never splits a character.
// Pure functions of their arguments: any thread may call them; nothing fails
// or throws (out-of-range indexes are clamped).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

// The replacement character U+FFFD in UTF-8.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// True for bytes 0x80..0xBF, which never start a character.
constexpr bool utf8_is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Number of characters (Unicode scalar values) of valid UTF-8: the bytes
// that are not continuation bytes. For invalid input this is the count of
// non-continuation bytes, which is never more than the byte length.
std::size_t utf8_count(std::string_view text);

// The longest prefix holding at most `max_chars` characters; it ends on a
// character boundary.
std::string_view utf8_cut(std::string_view text, std::size_t max_chars);

// The shortest suffix holding at most `max_chars` characters (the last
// `max_chars` characters, or the whole text); it starts on a boundary.
std::string_view utf8_cut_tail(std::string_view text, std::size_t max_chars);

// The largest character boundary at or before `index` (an index past the end
// gives the text's size).
std::size_t utf8_floor_boundary(std::string_view text, std::size_t index);

// The smallest character boundary at or after `index` (at most the size).
std::size_t utf8_ceil_boundary(std::string_view text, std::size_t index);

// Byte offset of the character with index `char_index`, or the text's size
// when the text has fewer characters.
std::size_t utf8_byte_offset(std::string_view text, std::size_t char_index);

// Strict validation: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool utf8_is_valid(std::string_view text);

// A copy in which every ill-formed sequence is replaced by U+FFFD (one
// replacement per maximal ill-formed subpart, the rule browsers use). Valid
// input comes back unchanged.
std::string utf8_sanitize(std::string_view text);

// Decodes the character starting at `pos` and moves `pos` past it. On an
// ill-formed sequence returns none and moves `pos` past its maximal subpart
// (at least one byte). At the end returns none without moving.
std::optional<char32_t> utf8_decode_next(std::string_view text, std::size_t& pos);

// True for a character with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at its start / at its end / at both
// ends. Malformed UTF-8 is never white space.
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);
std::string_view trim_unicode(std::string_view text);
// trim_unicode as an owned string.
inline std::string trimmed_unicode(std::string_view text) { return std::string(trim_unicode(text)); }
// Empty or only Unicode white space.
inline bool is_blank_text(std::string_view text) { return trim_unicode(text).empty(); }

// Appends the UTF-8 form of `cp`; surrogates and values above U+10FFFF
// append U+FFFD.
void utf8_append(std::string& out, char32_t cp);

}  // namespace mossvane
