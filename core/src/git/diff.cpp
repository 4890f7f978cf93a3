/*
 * Reads unified diff text for display: as rows with line numbers, and as a short title for each
 * hunk. Both start from `parse_hunk_header`; `parse_diff_lines` takes the first line numbers from
 * it and counts on from there, while `describe_diff_hunk` turns its ranges and section text into
 * words. The section goes through `context_part`, which looks for a declared name and its kind and
 * falls back to the shortened text. Nothing is kept between calls, and the results own their text.
 * A header that does not parse is shown as it stands.
 */
#include "git/diff.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  // `substr` stops at the end of the text, so a text shorter than the prefix just compares
  // unequal.
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view trim(std::string_view text) { return trim_unicode(text); }

// Whitespace-separated words (Unicode white space).
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  // npos means that no word is open; otherwise this is the byte where the current word began.
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    std::size_t next = pos;
    auto c = utf8_decode_next(text, next);
    // Bytes that do not decode count as part of a word, so damaged text is kept and not split.
    const bool space = c && is_unicode_white_space(*c);
    if (space) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos = next;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // One plus sign is accepted, but a sign with no digits after it is not a number.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
    // 4294967295 passes and 4294967296 does not.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The count starts at 1 because a unified diff leaves it out for a single line: "-5" means the
// same as "-5,1".
struct Range {
  std::uint32_t start = 0;
  std::uint32_t count = 1;
};

std::optional<Range> parse_range(std::string_view text) {
  Range range;
  const auto comma = text.find(',');
  auto start = parse_u32(trim(text.substr(0, comma)));
  if (!start) return std::nullopt;
  range.start = *start;
  if (comma != std::string_view::npos) {
    // A comma promises a count, so "12," fails as a whole and does not fall back to 1.
    auto count = parse_u32(trim(text.substr(comma + 1)));
    if (!count) return std::nullopt;
    range.count = *count;
  }
  return range;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  // Compares with the room left, as the sum itself could already have wrapped.
  return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b;
}

// Letters and digits of any script (Alphabetic or a numeric category).
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto cp = static_cast<UChar32>(c);
  // The alphabetic property does not cover digits, so the numeric categories are asked for
  // separately.
  if (u_isUAlphabetic(cp)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The colon counts so that a path such as "Foo::bar" stays in one piece until `name_part` takes it
// apart; `is_identifier` refuses it again.
bool is_name_char(char32_t c) { return is_alphanumeric(c) || c == '_' || c == ':'; }

bool is_identifier(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = utf8_decode_next(text, pos);
    if (!c || !(is_alphanumeric(*c) || *c == '_')) return false;
  }
  return true;
}

// Trims characters that cannot belong to a name from both ends, drops one
// leading "::" and keeps what follows the last "::".
std::string_view name_part(std::string_view word) {
  // Keeps byte offsets beside the characters, so that trimming by character can still cut the view
  // on a character boundary.
  std::vector<std::pair<std::size_t, char32_t>> chars;  // (offset, character); nullopt as U+FFFD
  std::size_t pos = 0;
  while (pos < word.size()) {
    const std::size_t at = pos;
    auto c = utf8_decode_next(word, pos);
    chars.emplace_back(at, c.value_or(0xFFFD));
  }
  std::size_t b = 0, e = chars.size();
  while (b < e && !is_name_char(chars[b].second)) ++b;
  while (e > b && !is_name_char(chars[e - 1].second)) --e;
  if (b == e) return {};
  const std::size_t begin = chars[b].first;
  // The end is where the first dropped character begins, or the end of the word when nothing was
  // dropped there.
  const std::size_t end = e < chars.size() ? chars[e].first : word.size();
  std::string_view name = word.substr(begin, end - begin);
  // "*Foo::bar" has lost its star by now and gives "bar"; "::run" gives "run". The result is empty
  // when nothing follows the last "::".
  if (starts_with(name, "::")) name.remove_prefix(2);
  const auto last = name.rfind("::");
  if (last != std::string_view::npos) name = name.substr(last + 2);
  return name;
}

std::string side_range(std::uint32_t start, std::uint32_t count) {
  if (count <= 1) return "line " + std::to_string(start);
  const std::uint32_t last = saturating_add(start, count - 1);
  return "lines " + std::to_string(start) + "\u2013" + std::to_string(last);
}

std::optional<std::string> find_name(std::string_view declaration) {
  // The word just before the first parenthesis is usually the name: "int Foo::bar(int x)" gives
  // "bar". Without a parenthesis the whole declaration is used, so "struct Point" gives "Point".
  const std::string_view head = declaration.substr(0, declaration.find('('));
  const auto head_words = split_words(head);
  if (!head_words.empty()) {
    const std::string_view candidate = name_part(head_words.back());
    if (is_identifier(candidate) && !is_code_keyword(candidate)) return std::string(candidate);
  }
  const auto words = split_words(declaration);
  // Second try, from the end backwards. For "pub(crate) struct Foo" the word before the
  // parenthesis is the keyword "pub", so the first try fails and this one finds "Foo".
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    const std::string_view candidate = name_part(*it);
    if (candidate.empty() || is_code_keyword(candidate)) continue;
    if (is_identifier(candidate)) return std::string(candidate);
  }
  return std::nullopt;
}

std::optional<std::string> declaration_kind(std::string_view declaration) {
  std::vector<std::string> words;
  for (auto word : split_words(declaration)) words.push_back(ascii_lowered(word));
  auto has = [&](std::string_view w) { return std::find(words.begin(), words.end(), w) != words.end(); };
  // The first match wins, so the order decides when several words fit: "enum class Mode" is an
  // "enum", as that is asked for before "class". Long forms are shown short, "function" as "fn"
  // and "module" as "mod".
  if (has("function") || has("fn")) return "fn";
  if (has("impl")) return "impl";
  if (has("mod") || has("module")) return "mod";
  for (std::string_view kind : {"struct", "enum", "trait", "class", "def"}) {
    if (has(kind)) return std::string(kind);
  }
  return std::nullopt;
}

std::optional<std::string> context_part(std::string_view section) {
  if (section.empty()) return std::nullopt;
  // Anything from the first brace on is body, whose words could be mistaken for the name.
  const std::string_view declaration = section.substr(0, section.find('{'));
  if (auto name = find_name(declaration)) {
    auto kind = declaration_kind(declaration);
    std::string text = kind ? "in " + *kind + " " + *name : "in " + *name;
    // The limit covers the whole phrase, "in " included; the fallback below shortens only the text
    // after it.
    return shorten_middle(text, 64);
  }
  // Reached when no word can serve as a name. "private:" keeps its colon, is no identifier, and so
  // gives "in private:".
  std::string_view rest = trim(declaration.substr(0, declaration.find('(')));
  while (!rest.empty() && rest.back() == '{') rest.remove_suffix(1);
  rest = trim(rest);
  if (rest.empty()) return std::nullopt;
  return "in " + shorten_middle(rest, 56);
}

}  // namespace

bool is_code_keyword(std::string_view word) {
  // The size has to match the list: with fewer words the places left over would be empty strings,
  // and empty text would count as a keyword.
  static constexpr std::array<std::string_view, 35> kKeywords = {
      "fn",     "in",     "of",      "pub",     "def",      "mod",      "let",      "var",      "mut",
      "ref",    "for",    "enum",    "impl",    "type",     "self",     "move",     "async",    "const",
      "class",  "trait",  "final",   "crate",   "super",    "where",    "static",   "unsafe",   "struct",
      "module", "export", "private", "default", "function", "override", "abstract", "protected"};
  // Case is ignored, so "Self" is passed over as a name just like "self".
  const std::string lower = ascii_lowered(word);
  return std::find(kKeywords.begin(), kKeywords.end(), lower) != kKeywords.end();
}

std::string shorten_middle(std::string_view text, std::size_t max_chars) {
  const std::size_t count = utf8_count(text);
  if (count <= max_chars) return std::string(text);
  // One character is set aside for the ellipsis and the tail gets the odd one: a limit of 64 gives
  // 31 + 1 + 32. Zero is handled apart because `max_chars - 1` would wrap.
  const std::size_t head = max_chars == 0 ? 0 : (max_chars - 1) / 2;
  const std::size_t tail = max_chars == 0 ? 0 : max_chars - 1 - head;
  std::string out(utf8_cut(text, head));
  out += "\u2026";
  out += utf8_cut_tail(text, tail);
  return out;
}

// "@@ -10,2 +12,5 @@ void run()" gives 10, 2, 12, 5 and the section "void run()". The header of a
// combined diff, "@@@", is refused, because a third "@" stands where the minus has to be.
std::optional<HunkHeader> parse_hunk_header(std::string_view line) {
  std::string_view rest = trim(line);
  if (!starts_with(rest, "@@")) return std::nullopt;
  rest = trim_unicode_start(rest.substr(2));
  if (!starts_with(rest, "-")) return std::nullopt;
  rest.remove_prefix(1);
  const auto plus = rest.find('+');
  if (plus == std::string_view::npos) return std::nullopt;
  auto old_range = parse_range(trim(rest.substr(0, plus)));
  if (!old_range) return std::nullopt;
  rest = trim_unicode_start(rest.substr(plus + 1));
  std::string_view new_text;
  std::string_view section;
  // The closing marker may be absent; then the first word is the new range and the section stays
  // empty.
  const auto close = rest.find("@@");
  if (close != std::string_view::npos) {
    new_text = trim(rest.substr(0, close));
    section = trim(rest.substr(close + 2));
  } else {
    const auto words = split_words(rest);
    if (!words.empty()) new_text = words.front();
  }
  auto new_range = parse_range(new_text);
  if (!new_range) return std::nullopt;
  return HunkHeader{old_range->start, old_range->count, new_range->start, new_range->count,
                    std::string(section)};
}

std::vector<DiffLine> parse_diff_lines(std::string_view diff) {
  std::vector<DiffLine> rows;
  std::uint32_t old_line = 0;
  std::uint32_t new_line = 0;
  bool in_hunk = false;
  std::size_t pos = 0;
  // Going on while `pos` equals the size gives text that ends in a newline one last empty line,
  // which is removed after the loop. A search without a hit sets `pos` past the size to stop.
  while (pos <= diff.size()) {
    const auto end = diff.find('\n', pos);
    const std::string_view line =
        diff.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? diff.size() + 1 : end + 1;

    // Lines of content carry a prefix character, so an "@@" at the very start can only be a
    // header.
    if (starts_with(line, "@@")) {
      // If the header does not parse, its row is still added and the numbers simply run on.
      if (auto header = parse_hunk_header(line)) {
        old_line = header->old_start;
        new_line = header->new_start;
      }
      rows.push_back(DiffLine{DiffLineKind::HunkHeader, std::nullopt, std::nullopt, std::string(line)});
      in_hunk = true;
      continue;
    }
    // Skips the lines before the first hunk; "--- a/x" and "+++ b/x" would otherwise be taken for
    // a removed and an added line.
    if (!in_hunk) continue;
    if (starts_with(line, "\\")) continue;
    if (starts_with(line, "+")) {
      // The number is stored before it moves on. An added line counts only on the new side and a
      // removed one only on the old side, while a context line moves both.
      rows.push_back(DiffLine{DiffLineKind::Added, new_line, std::nullopt, std::string(line.substr(1))});
      new_line = saturating_add(new_line, 1);
    } else if (starts_with(line, "-")) {
      rows.push_back(DiffLine{DiffLineKind::Removed, old_line, std::nullopt, std::string(line.substr(1))});
      old_line = saturating_add(old_line, 1);
    } else {
      // An empty context line may have lost its leading space, so text without a prefix is taken
      // whole.
      const std::string_view text = starts_with(line, " ") ? line.substr(1) : line;
      rows.push_back(DiffLine{DiffLineKind::Context, old_line, new_line, std::string(text)});
      old_line = saturating_add(old_line, 1);
      new_line = saturating_add(new_line, 1);
    }
  }
  if (!rows.empty() && rows.back().kind == DiffLineKind::Context && rows.back().text.empty()) rows.pop_back();
  return rows;
}

std::string describe_diff_hunk(std::string_view header_line) {
  auto header = parse_hunk_header(header_line);
  if (!header) {
    // Something readable has to come back for any input, so only a blank header gets the fixed
    // title.
    std::string_view trimmed = trim(header_line);
    return trimmed.empty() ? std::string("Changed section") : std::string(trimmed);
  }
  std::string title;
  if (header->old_count == 0 && header->new_count > 0) {
    title = "Added " + side_range(header->new_start, header->new_count);
  } else if (header->new_count == 0 && header->old_count > 0) {
    title = "Removed " + side_range(header->old_start, header->old_count);
  } else if (header->old_count == 0 && header->new_count == 0) {
    title = "Empty change";
  } else {
    title = side_range(header->new_start, header->new_count);
    // `side_range` starts with "line" in either form, so replacing the first letter is enough to
    // begin the title with a capital.
    title[0] = 'L';
    // Subtracted as signed 64-bit values, since unsigned ones would wrap when lines were removed.
    // Old count 2 and new count 5 give "+3"; a negative number brings its own minus sign.
    const std::int64_t difference =
        static_cast<std::int64_t>(header->new_count) - static_cast<std::int64_t>(header->old_count);
    if (difference > 0) {
      title += " \u00b7 +" + std::to_string(difference);
    } else if (difference < 0) {
      title += " \u00b7 " + std::to_string(difference);
    }
  }
  if (auto context = context_part(header->section)) title += " \u00b7 " + *context;
  return title;
}

}  // namespace mossvane
