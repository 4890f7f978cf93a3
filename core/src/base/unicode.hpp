// Unicode properties and segmentation through ICU, for the editor and the
// core alike: Alphabetic and Numeric, extended grapheme clusters, and full
// lower-casing. One place wraps ICU so callers never touch its types.
//
// Threads: any thread (each thread keeps its own break iterator). Nothing
// fails; invalid UTF-8 is handled as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mossvane {

// The Unicode Alphabetic property.
bool is_unicode_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_unicode_numeric(char32_t c);

// Chars (scalar values) of the first extended grapheme cluster of `text`;
// 0 for an empty text.
std::size_t first_grapheme_chars(std::string_view text);
// Chars of the last extended grapheme cluster of `text`; 0 when empty.
std::size_t last_grapheme_chars(std::string_view text);

// Columns a character takes in a character grid: 0 for combining marks,
// format characters and zero-width joiners, 2 for East Asian wide and
// full-width characters and emoji shown as pictures, else 1. The terminal
// lays out and paints with this one table, so the two never disagree.
int unicode_cell_width(char32_t c);

// Full Unicode lower-case mapping (root locale); ASCII text takes a fast path.
std::string unicode_lower(std::string_view text);

// Full Unicode upper-case mapping (root locale), which may make a text
// longer ("ß" becomes "SS"). Invalid UTF-8 is repaired first.
std::string unicode_upper(std::string_view text);

}  // namespace mossvane
