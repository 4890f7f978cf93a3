/*
 * Maps language and capture names to grammars, queries and colors, and keeps a syntax tree and a
 * list of line starts in step with a changing text. On a change, `reparse_incremental` reduces the
 * two texts to one edit, turns its bytes into row and column points, marks the old tree and lets
 * the parser reuse what it can. The same kind of edit lets `moved_line_start_bytes` rescan only
 * the lines around the change. A parse can be stopped through a token and then yields no tree.
 */
#include "editor/highlight_languages.hpp"

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstring>

#include "syntax/languages.hpp"
#include "syntax/shipped_queries.hpp"

namespace mossvane::editor {
namespace {

struct NameRow {
  std::string_view given;
  std::string_view canonical;
};

// Each canonical name is also listed as a given name, so mapping a canonical name again returns it
// unchanged. The comparison is exact: "C" is not found.
constexpr NameRow kNames[] = {
    {"c", "c"},
    {"h", "c"},
    {"rs", "rust"},
    {"rust", "rust"},
    {"js", "javascript"},
    {"jsx", "javascript"},
    {"mjs", "javascript"},
    {"cjs", "javascript"},
    {"javascript", "javascript"},
    {"ts", "typescript"},
    {"typescript", "typescript"},
    {"tsx", "tsx"},
    {"py", "python"},
    {"python", "python"},
    {"go", "go"},
    {"golang", "go"},
    {"cc", "cpp"},
    {"hh", "cpp"},
    {"cpp", "cpp"},
    {"cxx", "cpp"},
    {"hpp", "cpp"},
    {"hxx", "cpp"},
    {"c++", "cpp"},
    {"sh", "bash"},
    {"zsh", "bash"},
    {"bash", "bash"},
    {"shell", "bash"},
    {"md", "markdown"},
    {"mdown", "markdown"},
    {"markdown", "markdown"},
    {"json", "json"},
    {"jsonc", "json"},
    {"toml", "toml"},
    {"yml", "yaml"},
    {"yaml", "yaml"},
    {"htm", "html"},
    {"html", "html"},
    {"xml", "html"},
    {"css", "css"},
    {"inline", "markdown_inline"},
    {"markdown_inline", "markdown_inline"},
    {"markdown-inline", "markdown_inline"},
};

struct ColorRow {
  std::string_view name;
  std::uint32_t dark;
  std::uint32_t light;
};

// A shorter name serves its dotted children through `capture_color_with_fallback`. There is no row
// for plain "variable" or "punctuation", so their children need rows of their own to get a color.
constexpr ColorRow kColors[] = {
    {"keyword", 0x569CD6, 0x0000FF},
    {"text.title", 0x569CD6, 0x0000FF},
    {"constant.builtin", 0x569CD6, 0x0000FF},
    {"variable.builtin", 0x569CD6, 0x0000FF},
    {"punctuation.special", 0x569CD6, 0x0000FF},
    {"tag", 0x569CD6, 0x800000},
    {"type", 0x4EC9B0, 0x267F99},
    {"type.builtin", 0x4EC9B0, 0x267F99},
    {"label", 0x4EC9B0, 0x267F99},
    {"module", 0x4EC9B0, 0x267F99},
    {"constructor", 0x4EC9B0, 0x267F99},
    {"text.uri", 0x4EC9B0, 0x267F99},
    {"text.reference", 0x4EC9B0, 0x267F99},
    {"string", 0xCE9178, 0xA31515},
    {"string.special", 0xCE9178, 0xA31515},
    {"text.literal", 0xCE9178, 0xA31515},
    {"escape", 0xD7BA7D, 0xEE0000},
    {"string.escape", 0xD7BA7D, 0xEE0000},
    {"number", 0xB5CEA8, 0x098658},
    {"constant", 0xB5CEA8, 0x098658},
    {"comment", 0x6A9955, 0x008000},
    {"function", 0xDCDCAA, 0x795E26},
    {"function.macro", 0xDCDCAA, 0x795E26},
    {"function.builtin", 0xDCDCAA, 0x795E26},
    {"property", 0x9CDCFE, 0x001080},
    {"attribute", 0x9CDCFE, 0x001080},
    {"variable.parameter", 0x9CDCFE, 0x001080},
};

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

TSPoint to_ts(TextPoint point) { return TSPoint{point.row, point.column}; }

// Texts are compared this many bytes at a time before the byte that differs
// is looked for.
constexpr std::size_t kCompareBlock = 256;

// The "\n" bytes of a text, eight at a time.
std::size_t count_newlines(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    // A "\n" byte turns into zero here. Adding 0x7F to the low seven bits then sets the high bit
    // for any other value, and as 0x7F + 0x7F is 0xFE, no carry reaches the next byte. At most 8
    // matches are summed, so the top byte cannot overflow.
    const std::uint64_t x = word ^ (kOnes * '\n');
    // The high bit of each byte of `x` that is zero stays clear.
    const std::uint64_t nonzero = ((x & kLow7) + kLow7) | x;
    // One bit a matching byte, at the bottom of its byte; summed by the
    // multiplication into the top byte.
    count += static_cast<std::size_t>((((~nonzero & kHigh) >> 7) * kOnes) >> 56);
  }
  for (; i < text.size(); ++i) count += text[i] == '\n';
  return count;
}

// The point of byte `to` of `text`, counted on from byte `from` at `at`
// (both clamped to the text, `from` at most `to`).
TextPoint point_after(TextPoint at, std::string_view text, std::size_t from, std::size_t to) {
  to = std::min(to, text.size());
  from = std::min(from, to);
  const std::string_view between = text.substr(from, to - from);
  const std::size_t rows = count_newlines(between);
  if (rows == 0) return TextPoint{at.row, at.column + static_cast<std::uint32_t>(to - from)};
  // After a break the column starts afresh, so the starting column no longer matters. For "ab\ncd"
  // up to byte 5, `last` is 2 and the point is row 1, column 5 - 2 - 1 = 2. Columns are bytes, as
  // tree-sitter expects.
  const std::size_t last = between.rfind('\n');
  return TextPoint{at.row + static_cast<std::uint32_t>(rows),
                   static_cast<std::uint32_t>(between.size() - last - 1)};
}

}  // namespace

// The position in this list is the index into `highlight_palette`, so both change together when a
// name is added or moved.
const std::array<std::string_view, kRecognisedHighlightCount> kRecognisedHighlightNames = {
    "attribute",
    "comment",
    "constant",
    "constant.builtin",
    "constructor",
    "escape",
    "function",
    "function.builtin",
    "function.macro",
    "keyword",
    "label",
    "module",
    "number",
    "property",
    "punctuation.special",
    "string",
    "string.escape",
    "string.special",
    "tag",
    "type",
    "type.builtin",
    "variable.builtin",
    "variable.parameter",
    "text.title",
    "text.literal",
    "text.uri",
    "text.reference",
};

std::optional<std::string_view> language_for_name(std::string_view name) {
  for (const NameRow& row : kNames) {
    if (row.given == name) return row.canonical;
  }
  return std::nullopt;
}

std::optional<HighlightQueryLanguage> highlight_query_for_language(std::string_view name) {
  auto canonical = language_for_name(name);
  // These names are known to `language_for_name` but get no query here, so a known name does not
  // guarantee a result.
  if (!canonical || *canonical == "html" || *canonical == "markdown" || *canonical == "markdown_inline") {
    return std::nullopt;
  }
  const TSLanguage* grammar = language_by_name(*canonical);
  std::string_view query = grammar_highlights_query(*canonical);
  if (grammar == nullptr || query.empty()) return std::nullopt;
  return HighlightQueryLanguage{std::string(*canonical), grammar, std::string(query)};
}

std::optional<HighlightColor> capture_color(std::string_view capture_name, bool dark) {
  for (const ColorRow& row : kColors) {
    if (row.name == capture_name) return rgb(dark ? row.dark : row.light);
  }
  return std::nullopt;
}

std::optional<HighlightColor> capture_color_with_fallback(std::string_view capture_name, bool dark) {
  std::string_view name = capture_name;
  while (true) {
    if (auto color = capture_color(name, dark)) return color;
    // Drops the last dotted part on each round: "function.method.call" is tried as
    // "function.method" and then finds "function".
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    name = name.substr(0, dot);
  }
}

std::array<HighlightColor, kRecognisedHighlightCount> highlight_palette(bool dark) {
  std::array<HighlightColor, kRecognisedHighlightCount> palette;
  for (std::size_t i = 0; i < kRecognisedHighlightCount; ++i) {
    palette[i] = capture_color(kRecognisedHighlightNames[i], dark).value_or(rgb(dark ? 0xD4D4D4 : 0x3C3C3C));
  }
  return palette;
}

TextPoint byte_to_point(std::string_view text, std::size_t byte_offset) {
  return point_after(TextPoint{}, text, 0, byte_offset);
}

// Holds 0 even for an empty text, and a break at the very end adds a start equal to the text's
// size. "\r\n" is one break: "a\r\nb" gives 0 and 3. More breaks count here than in `point_after`,
// which knows only "\n", so the two can number lines differently.
std::vector<std::size_t> line_start_bytes(std::string_view text) {
  std::vector<std::size_t> starts{0};
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Every break begins with a byte below 0x0E or one of 0xC2 and 0xE2.
    if (c >= 0x0E && c != 0xC2 && c != 0xE2) continue;
    if (c == '\n' || c == 0x0B || c == 0x0C) {
      starts.push_back(i + 1);
    } else if (c == '\r') {
      if (i + 1 < n && text[i + 1] == '\n') ++i;
      starts.push_back(i + 1);
    } else if (c == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      starts.push_back(i + 2);
      ++i;
    } else if (c == 0xE2 && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  return starts;
}

// Needs ascending starts that begin with 0, made from the text before the edit. Inserting "x\n" at
// byte 2 of "a\nb\nc" (starts 0, 2, 4) keeps 0, rescans "a\nx\nb\n" up to the limit 6 to find 2
// and 4, and moves the old 4 to 6.
std::vector<std::size_t> moved_line_start_bytes(const std::vector<std::size_t>& previous_starts,
                                                const TextEdit& edit, std::string_view next) {
  if (previous_starts.empty()) return line_start_bytes(next);
  // A start at the edit's first byte may go (a "\r" before it could now be
  // followed by "\n"), so the lines are looked at again from the one holding
  // the byte before the edit. A start after the edit's old end follows a
  // break whose bytes the edit left alone, so it stays, moved.
  const std::size_t keep_to = edit.start_byte > 0 ? edit.start_byte - 1 : 0;
  const auto kept_end = std::upper_bound(previous_starts.begin(), previous_starts.end(), keep_to);
  // The first start is 0 and never above `keep_to`, so there is always an element before
  // `kept_end`.
  const std::size_t from = *(kept_end - 1);
  const auto moved = std::upper_bound(previous_starts.begin(), previous_starts.end(),
                                      static_cast<std::size_t>(edit.old_end_byte));
  // Signed, because a deletion moves the later starts backwards.
  const auto shift =
      static_cast<std::int64_t>(edit.new_end_byte) - static_cast<std::int64_t>(edit.old_end_byte);
  const auto move = [shift](std::size_t at) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(at) + shift);
  };
  // Starts found again lie below `limit`; from there on the moved ones hold.
  const std::size_t limit = moved == previous_starts.end() ? next.size() + 1 : move(*moved);
  const std::size_t scan_end = std::min(next.size(), limit);
  std::vector<std::size_t> starts;
  starts.reserve(previous_starts.size() + 16);
  starts.assign(previous_starts.begin(), kept_end);
  const std::vector<std::size_t> found = line_start_bytes(next.substr(from, scan_end - from));
  // `found[0]` is the scan's own beginning, which is already among the kept starts.
  for (std::size_t k = 1; k < found.size(); ++k) {
    if (from + found[k] < limit) starts.push_back(from + found[k]);
  }
  for (auto it = moved; it != previous_starts.end(); ++it) starts.push_back(move(*it));
  return starts;
}

// Gives one edit from the first to the last difference, so two distant changes become one wide
// edit. "abc" to "axbc" gives start 1, old end 1, new end 2. Both ends are moved off UTF-8
// continuation bytes, so replacing "é" with "è" covers the whole char although only its second
// byte differs.
TextEdit text_edit_between(std::string_view previous, std::string_view next) {
  const std::size_t shorter = std::min(previous.size(), next.size());
  std::size_t p = 0;
  while (p + kCompareBlock <= shorter &&
         std::memcmp(previous.data() + p, next.data() + p, kCompareBlock) == 0)
    p += kCompareBlock;
  while (p < shorter && previous[p] == next[p]) ++p;
  while (p > 0 && p < previous.size() && is_continuation(static_cast<unsigned char>(previous[p]))) --p;
  std::size_t s = 0;
  if (p < previous.size()) {
    // The common end may not reach into the common start: for "aaa" to "aa" the prefix takes 2
    // bytes and the limit is 0, which gives the deletion 2 to 3.
    const std::size_t limit = shorter - std::min(p, shorter);
    const char* a = previous.data() + previous.size();
    const char* b = next.data() + next.size();
    while (s + kCompareBlock <= limit &&
           std::memcmp(a - s - kCompareBlock, b - s - kCompareBlock, kCompareBlock) == 0)
      s += kCompareBlock;
    while (s < limit && previous[previous.size() - 1 - s] == next[next.size() - 1 - s]) ++s;
    while (s > 0 && is_continuation(static_cast<unsigned char>(previous[previous.size() - s]))) --s;
  }
  return TextEdit{static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(previous.size() - s),
                  static_cast<std::uint32_t>(next.size() - s)};
}

TsTreePtr parse_until_stopped(TSParser* parser, const TSTree* old, std::string_view text,
                              std::stop_token stop) {
  if (!stop.stop_possible()) {
    return TsTreePtr(
        ts_parser_parse_string(parser, old, text.data(), static_cast<std::uint32_t>(text.size())));
  }
  if (stop.stop_requested()) return nullptr;
  TSInput input{};
  // The input and the options point at this function's own parameters, which live until the parse
  // call below returns.
  input.payload = &text;
  input.read = [](void* payload, std::uint32_t byte, TSPoint, std::uint32_t* bytes_read) -> const char* {
    // Hands over all the remaining text at once; a length of 0 tells the parser that the input has
    // ended.
    const auto* whole = static_cast<const std::string_view*>(payload);
    if (byte >= whole->size()) {
      *bytes_read = 0;
      return "";
    }
    *bytes_read = static_cast<std::uint32_t>(whole->size() - byte);
    return whole->data() + byte;
  };
  input.encoding = TSInputEncodingUTF8;
  TSParseOptions options{};
  options.payload = &stop;
  // Returning true makes the parser give up, and the call then returns no tree.
  options.progress_callback = [](TSParseState* state) {
    return static_cast<const std::stop_token*>(state->payload)->stop_requested();
  };
  TsTreePtr tree(ts_parser_parse_with_options(parser, old, input, options));
  // A stopped parser would otherwise resume the abandoned parse on its next call, even if that
  // call brings another text.
  if (!tree) ts_parser_reset(parser);
  return tree;
}

Reparsed reparse_incremental(TSParser* parser, TsTreePtr previous_tree, std::string_view previous_text,
                             std::string next, std::stop_token stop) {
  // Reads `next` by reference, so every parse has to finish before `next` is moved into the
  // result.
  auto parse = [&](const TSTree* old) { return parse_until_stopped(parser, old, next, stop); };
  if (parser == nullptr) return Reparsed{nullptr, std::move(next)};
  if (!previous_tree) {
    TsTreePtr tree = parse(nullptr);
    return Reparsed{std::move(tree), std::move(next)};
  }
  // Equal texts keep the tree as it is, without a parse.
  if (previous_text == next) return Reparsed{std::move(previous_tree), std::move(next)};
  TextEdit edit = text_edit_between(previous_text, next);
  // An empty edit would mark nothing in the old tree as changed, so the text is parsed from
  // scratch instead.
  if (edit.start_byte == edit.old_end_byte && edit.start_byte == edit.new_end_byte) {
    TsTreePtr tree = parse(nullptr);
    return Reparsed{std::move(tree), std::move(next)};
  }
  // The texts agree up to the edit's start, so its point is counted once;
  // both ends are counted on from there.
  const TextPoint start = byte_to_point(previous_text, edit.start_byte);
  // For "a\nbc" to "a\nbxc" the bytes are 3, 3 and 4, and the points (1, 1), (1, 1) and (1, 2).
  // The old end is counted in the previous text, the new end in `next`.
  TSInputEdit input{edit.start_byte,
                    edit.old_end_byte,
                    edit.new_end_byte,
                    to_ts(start),
                    to_ts(point_after(start, previous_text, edit.start_byte, edit.old_end_byte)),
                    to_ts(point_after(start, next, edit.start_byte, edit.new_end_byte))};
  // Must come before the parse: it shifts the old nodes to their new places and marks those the
  // edit touches, so the parser can reuse the rest.
  ts_tree_edit(previous_tree.get(), &input);
  TsTreePtr tree = parse(previous_tree.get());
  previous_tree.reset();
  // After a stop the tree is null but the text is still the new one; passing that null tree in
  // next time leads to a full parse.
  return Reparsed{std::move(tree), std::move(next)};
}

}  // namespace mossvane::editor
