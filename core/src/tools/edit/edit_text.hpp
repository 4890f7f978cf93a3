// Small text rules shared by the edit, patch and checkpoint code: Unicode
// white space at line ends, splitting texts into lines the two ways the
// edit reports need, the quoted form of a line in patch failure texts, and
// the file's line-ending style that every writer keeps.
//
// Threads: any. Pure functions; nothing fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace mossvane {

// Lines as a reader sees them: each ends at LF, a CR right before that LF is
// dropped, and a final line break does not start an extra (empty) line; ""
// has no lines.
std::vector<std::string_view> text_lines(std::string_view text);

// Every piece between LFs, the piece after the last LF included (empty when
// the text ends with LF); a CR stays where it is. "" is one empty piece.
std::vector<std::string_view> lf_pieces(std::string_view text);

// The text as a double-quoted literal with backslash escapes (\" \\ \n \r \t
// \0, other control characters as \u{..}), as failure texts quote a line.
std::string quoted_literal(std::string_view text);

// Whether the text contains a CR LF pair anywhere: such a file is written
// back with CR LF line breaks in every text an edit inserts.
bool file_uses_crlf(std::string_view file_text);

// `text` with the line breaks of a file: every CR LF pair made LF, then,
// when `crlf`, every LF made CR LF. What an edit inserts into a file whose
// line endings it must keep (`Edit` after a tolerant match, `ApplyPatch`,
// `EditSymbol`).
std::string with_line_endings(std::string_view text, bool crlf);

}  // namespace mossvane
