// The escape sequences of a JSON string ("\n", "\u00e9", surrogate pairs),
// decoded in one place for every reader of JSON text: the record reader,
// the brain stores' reader and the embedding cache reader. Each reader
// turns a failure into its own error text and position.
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

}  // namespace mossvane::json_escape
