/*
 * Finds Rust items by scanning text lines, without building a syntax tree. One step judges a
 * single line by its tokens and yields the declared name; a second step starts at such a line and
 * works up over documentation and attributes, then down to the closing brace or semicolon. The
 * full scan applies both steps to the lines in order, so nested items are listed beside their
 * container, while the name search needs only the first step. Line numbers are 0-based, end lines
 * are inclusive, and no scan state is kept between calls.
 */
#include "tools/code/rust_items.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "tools/code/code_text.hpp"

namespace mossvane {
namespace {

// ASCII is settled without asking ICU. Beyond it, letters such as 'ß' pass as alphabetic, and
// digits such as '²' pass through their number category.
bool is_name_char(char32_t c) {
  if (c == U'_') return true;
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  UChar32 u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  int8_t type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The tokens are views into `line`, and empty pieces are dropped, so callers may read a token's
// first character without a check. '<' separates but '>' does not: "impl<T> Display" gives "impl",
// "T>", "Display". Malformed bytes are no boundary and stay in their token.
std::vector<std::string_view> item_tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0, start = 0;
  while (pos < line.size()) {
    std::size_t here = pos;
    auto c = utf8_decode_next(line, pos);
    bool boundary = c && (is_unicode_white_space(*c) || *c == U'(' || *c == U'<' || *c == U'{');
    if (boundary) {
      if (here > start) tokens.push_back(line.substr(start, here - start));
      start = pos;
    }
  }
  if (line.size() > start) tokens.push_back(line.substr(start));
  return tokens;
}

// Gives one element per character, so the look-ahead in the brace matcher counts characters, not
// bytes: the closing quote of 'é' is two places after the opening one. Malformed input becomes
// U+FFFD.
std::u32string decode(std::string_view line) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < line.size()) {
    auto c = utf8_decode_next(line, pos);
    out.push_back(c ? *c : U'\uFFFD');
  }
  return out;
}

bool begins_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

const std::vector<std::string_view>& rust_item_keywords() {
  static const std::vector<std::string_view> keywords = {
      "fn", "struct", "enum", "trait", "type", "const", "static", "macro_rules", "impl", "union", "mod"};
  return keywords;
}

std::string rust_item_name(std::string_view token) {
  std::size_t pos = 0;
  while (pos < token.size() && (token[pos] == '&' || token[pos] == '*')) ++pos;
  std::size_t start = pos, end = pos;
  while (pos < token.size()) {
    auto c = utf8_decode_next(token, pos);
    if (!c || !is_name_char(*c)) break;
    // `end` moves only after an accepted character, so the name cannot stop inside a multi-byte
    // one. "T>" gives "T", and "::x" gives an empty name.
    end = pos;
  }
  return std::string(token.substr(start, end - start));
}

std::optional<std::string> rust_item_declared(std::string_view line) {
  std::string_view text = trim_unicode_start(line);
  if (begins_with(text, "//")) return std::nullopt;
  auto tokens = item_tokens(text);
  const auto& keywords = rust_item_keywords();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string_view word = tokens[i];
    while (!word.empty() && word.back() == '!') word.remove_suffix(1);
    // Past this line every path returns, so the first keyword settles the result even when no name
    // follows it.
    if (std::find(keywords.begin(), keywords.end(), word) == keywords.end()) continue;
    std::optional<std::size_t> name_index;
    if (word == "impl") {
      // For "impl<T> Display for Wrapper<T> {" the tokens are impl, T>, Display, for, Wrapper, T>;
      // "for" is at 3, so the name is at 4.
      auto for_it = std::find(tokens.begin(), tokens.end(), std::string_view("for"));
      if (for_it != tokens.end()) {
        std::size_t f = static_cast<std::size_t>(for_it - tokens.begin());
        if (f + 1 < tokens.size()) name_index = f + 1;
      } else if (i + 1 < tokens.size()) {
        name_index = i + 1;
      }
    } else {
      std::size_t j = i + 1;
      // `static mut NAME` names NAME and `const unsafe fn name` names name,
      // not "mut" or "fn".
      if (word == "const" || word == "static") {
        // In `const unsafe extern "C" fn raw()` this passes tokens 1 to 3, the step below passes
        // "fn", and the name is token 5.
        while (j < tokens.size() && (tokens[j] == "mut" || tokens[j] == "unsafe" || tokens[j] == "async" ||
                                     tokens[j] == "extern" || tokens[j].front() == '"')) {
          ++j;
        }
        if (j < tokens.size() && tokens[j] == "fn") ++j;
      }
      if (j < tokens.size()) name_index = j;
    }
    // Reached without an index when the line ends too early, as in "const fn".
    if (!name_index || *name_index >= tokens.size()) return std::nullopt;
    std::string name = rust_item_name(tokens[*name_index]);
    if (name.empty()) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

RustItemExtent rust_item_extent(const std::vector<std::string_view>& lines, std::size_t index) {
  RustItemExtent extent;
  if (lines.empty()) return extent;
  std::size_t k = std::min(index, lines.size() - 1);
  extent.start = k;
  extent.end = k;
  // The first line of another kind ends the walk, so a blank line or a plain comment cuts off what
  // stands above it.
  while (extent.start > 0) {
    std::string_view above = trim_unicode_start(lines[extent.start - 1]);
    if (begins_with(above, "///") || begins_with(above, "//!") || begins_with(above, "#[") ||
        begins_with(above, "#![")) {
      --extent.start;
    } else {
      break;
    }
  }
  // The state lives outside the line loop because strings, raw strings and block comments may run
  // over several lines.
  enum class State { Code, String, Char, Block, Raw };
  State state = State::Code;
  int block_depth = 0;
  std::size_t raw_hashes = 0;
  // Signed, since a '}' may come before any '{' and take the count below zero.
  long depth = 0;
  bool brace_seen = false;
  for (std::size_t li = k; li < lines.size(); ++li) {
    std::u32string line = decode(lines[li]);
    std::size_t n = line.size();
    for (std::size_t i = 0; i < n; ++i) {
      char32_t c = line[i];
      auto at = [&](std::size_t j) -> char32_t { return j < n ? line[j] : U'\0'; };
      switch (state) {
        case State::Code:
          if (c == U'"') {
            state = State::String;
          } else if (c == U'\'') {
            // Tells a character literal from a lifetime: 'x' has a quote two places on and '\n'
            // starts with a backslash, while the 'a in &'a str has neither and stays code.
            if (at(i + 1) == U'\\' || (i + 2 < n && line[i + 2] == U'\'')) state = State::Char;
          } else if (c == U'/' && at(i + 1) == U'*') {
            state = State::Block;
            block_depth = 1;
            ++i;
          } else if (c == U'/' && at(i + 1) == U'/') {
            i = n;  // the rest of the line is a comment
          } else if (c == U'r' && (at(i + 1) == U'"' || at(i + 1) == U'#')) {
            std::size_t j = i + 1, hashes = 0;
            while (j < n && line[j] == U'#') {
              ++hashes;
              ++j;
            }
            // Only a quote after the hashes opens a raw string; r#type stays code. `i` is left on
            // the opening quote, and the loop moves past it.
            if (j < n && line[j] == U'"') {
              state = State::Raw;
              raw_hashes = hashes;
              i = j;
            }
          } else if (c == U'{') {
            ++depth;
            brace_seen = true;
          } else if (c == U'}') {
            --depth;
            if (brace_seen && depth == 0) {
              extent.end = li;
              extent.end_found = true;
              return extent;
            }
          } else if (c == U';' && !brace_seen && depth == 0) {
            // Ends items without a body, such as "struct Unit;". Semicolons inside a body are
            // ignored because `brace_seen` is set by then.
            extent.end = li;
            extent.end_found = true;
            return extent;
          }
          break;
        case State::String:
          if (c == U'\\') {
            // Skips the escaped character, so \" does not end the string. A backslash at the end
            // of a line just ends the loop for that line.
            ++i;
          } else if (c == U'"') {
            state = State::Code;
          }
          break;
        case State::Char:
          if (c == U'\\') {
            ++i;
          } else if (c == U'\'') {
            state = State::Code;
          }
          break;
        case State::Block:
          if (c == U'/' && at(i + 1) == U'*') {
            ++block_depth;
            ++i;
          } else if (c == U'*' && at(i + 1) == U'/') {
            ++i;
            if (--block_depth == 0) state = State::Code;
          }
          break;
        case State::Raw:
          if (c == U'"') {
            std::size_t j = i + 1, hashes = 0;
            while (j < n && hashes < raw_hashes && line[j] == U'#') {
              ++hashes;
              ++j;
            }
            // The quote closes only with as many hashes as the opening had. After r##" the text "#
            // has one of two and stays inside.
            if (hashes == raw_hashes) {
              state = State::Code;
              i = j - 1;
            }
          }
          break;
      }
    }
  }
  return extent;
}

// Drops `end_found`, so a caller that must tell an unclosed item from a one-line item needs the
// full extent.
std::pair<std::size_t, std::size_t> rust_item_span(const std::vector<std::string_view>& lines,
                                                   std::size_t index) {
  if (lines.empty()) return {0, 0};
  RustItemExtent extent = rust_item_extent(lines, index);
  return {extent.start, extent.end};
}

// The brace matcher starts afresh at each declaring line, so a function inside an impl gets its
// own span within that of the impl.
std::vector<RustItem> scan_rust_items(const std::vector<std::string_view>& lines) {
  std::vector<RustItem> items;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto name = rust_item_declared(lines[i]);
    if (!name) continue;
    RustItemExtent extent = rust_item_extent(lines, i);
    items.push_back({std::move(*name), i, extent.start, extent.end, extent.end_found});
  }
  return items;
}

// An impl line counts as declaring its type, so "impl Foo" above "struct Foo" is the line
// returned.
std::optional<std::size_t> find_definition_line(const std::vector<std::string_view>& lines,
                                                std::string_view name) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto declared = rust_item_declared(lines[i]);
    if (declared && *declared == name) return i;
  }
  return std::nullopt;
}

}  // namespace mossvane
