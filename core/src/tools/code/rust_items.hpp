// The line scanner that finds Rust items without a parser: which line
// declares an item of which name (an item keyword followed by the name), and
// how far the item reaches (doc comments and attributes above it, then a
// brace matcher that skips comments, strings, raw strings and character
// literals). Shared by the symbol tools (ReadSymbol, EditSymbol) and the
// change impact analysis.
//
// Threads: any; pure functions.
// Failures: none; a line that declares nothing yields none.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossvane {

// "fn", "struct", "enum", "trait", "type", "const", "static",
// "macro_rules", "impl", "union", "mod".
const std::vector<std::string_view>& rust_item_keywords();

// The name a token carries: leading '&' and '*' removed, then the longest
// run of Unicode letters, digits and '_' ("&Foo" -> "Foo", "r#type" -> "r").
std::string rust_item_name(std::string_view token);

// The name of the item a line declares, if any: tokens split at white space,
// '(', '<' and '{'; the first token that is an item keyword (trailing '!'
// removed) decides; for "impl" the name follows the line's first "for" token
// (nothing when "for" ends the line), else the token after "impl"; for the
// other keywords the next token (after "const" and "static" the qualifiers
// "mut", "unsafe", "async", "extern", an ABI string and "fn" are passed over,
// so `static mut X` names X and `const fn f` names f). Lines that begin with
// "//" declare nothing.
std::optional<std::string> rust_item_declared(std::string_view line);

// The extent of an item whose keyword line is `index` (limited to the last
// line): 0-based inclusive lines.
struct RustItemExtent {
  std::size_t start = 0;
  std::size_t end = 0;
  // False when the lines ran out before the item's closing brace or ';'
  // (then `end` is the keyword line itself).
  bool end_found = false;
};
RustItemExtent rust_item_extent(const std::vector<std::string_view>& lines, std::size_t index);

// (start, end) of `rust_item_extent`; (0, 0) for no lines.
std::pair<std::size_t, std::size_t> rust_item_span(const std::vector<std::string_view>& lines,
                                                   std::size_t index);

// One scanned item.
struct RustItem {
  std::string name;
  std::size_t line = 0;  // the keyword line
  std::size_t start = 0;
  std::size_t end = 0;
  bool end_found = false;
};

// Every line that declares an item, in line order, with its extent.
std::vector<RustItem> scan_rust_items(const std::vector<std::string_view>& lines);

// The 0-based index of the first line that declares `name` (exact,
// case-sensitive), or none.
std::optional<std::size_t> find_definition_line(const std::vector<std::string_view>& lines,
                                                std::string_view name);

}  // namespace mossvane
