// The escape sequences of a JSON string ("\n", "\u00e9", surrogate pairs),
// decoded in one place for every reader of JSON text (the record reader and
// the embedding cache reader; each turns a failure into its own error text
// and position), and written in one place for the hand-made writers of the
// brain's files.
//
// Pure function; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane::json_escape {

enum class Failure : std::uint8_t {
  // The text ended inside the escape.
  End,
  // The character after the backslash is no escape.
  InvalidLetter,
  // A character of the four hex digits is not one.
  InvalidHexDigit,
  // A low surrogate alone, or a high one followed by no low one.
  LoneSurrogate,
  // A high surrogate not followed by "\u".
  UnexpectedEndOfHexEscape,
};

struct EscapeFailure {
  Failure failure = Failure::End;
  // Where the decoder stood when it failed: the offending character (the
  // text's size when it ended), or the character after the four hex digits
  // of a lone surrogate.
  std::size_t at = 0;
  // For `UnexpectedEndOfHexEscape`: where the "\u" of the low surrogate
  // should have begun.
  std::size_t pair_at = 0;
};

// Decodes the escape whose backslash is at `text[pos]`, appending its
// UTF-8 to `out` and moving `pos` past it; a failure leaves `pos` alone.
std::optional<EscapeFailure> decode(std::string_view text, std::size_t& pos, std::string& out);

// Reads the JSON string whose opening quote is at `text[pos]`, appending
// its decoded text to `out` and moving `pos` past the closing quote. For
// readers that report no position: false (with `pos` left alone) for a
// missing quote, an unterminated string, a control character, a bad escape
// or ill-formed UTF-8.
bool read_quoted(std::string_view text, std::size_t& pos, std::string& out);

// Appends `text` as a JSON string: quotes, `"` and `\` escaped, the control
// characters as \b \f \n \r \t or \u00xx, everything else kept as UTF-8
// (the spelling nlohmann's compact dump uses, so files written either way
// compare equal). Ill-formed UTF-8 is written as U+FFFD.
void append_quoted(std::string& out, std::string_view text);
std::string quote(std::string_view text);

}  // namespace mossvane::json_escape
