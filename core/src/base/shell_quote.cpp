/*
 * Quotes text as one shell word: `it's` becomes `'it'\''s'`.
 */
#include "base/shell_quote.hpp"

namespace mossvane {

std::string shell_single_quoted(std::string_view value) {
  std::string out = "'";
  for (const char c : value) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote, then reopens them.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace mossvane
