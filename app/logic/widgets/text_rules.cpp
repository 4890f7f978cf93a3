#include "widgets/text_rules.hpp"

#include <ctime>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "base/utf8.hpp"
#include "fonts/codepoint_runs.hpp"
#include "tools/code/code_text.hpp"

namespace mossvane {
namespace {

struct Range {
  char32_t lo;
  char32_t hi;
};

// Kept whatever the fonts hold: the icon font's private use area and the
// symbols the window's own texts name. Until the window's fonts are known
// (headless, or before they load) these and the text face's table below
// stand for what the fonts draw.
constexpr Range kKept[] = {
    {0x20, 0x7E},     {0xA1, 0xAC},     {0xAE, 0x24F},    {0xE000, 0xF8FF}, {0x2022, 0x2022},
    {0x2190, 0x2199}, {0x21AF, 0x21AF}, {0x21E6, 0x21F0}, {0x21F3, 0x21F3}, {0x2218, 0x2219},
    {0x2299, 0x2299}, {0x22C4, 0x22C6}, {0x2300, 0x230F}, {0x2311, 0x2318}, {0x231A, 0x231F},
    {0x2322, 0x2335}, {0x237B, 0x2394}, {0x2396, 0x239A}, {0x23AF, 0x23AF}, {0x23BE, 0x23DB},
    {0x23E2, 0x23EA}, {0x23ED, 0x23EF}, {0x23F1, 0x23FF}, {0x2460, 0x24FF}, {0x25A0, 0x2704},
    {0x2706, 0x2709}, {0x270B, 0x2727}, {0x2729, 0x274B}, {0x274D, 0x274D}, {0x274F, 0x2753},
    {0x2756, 0x2794}, {0x2798, 0x27AF}, {0x27B1, 0x27BE}, {0x2921, 0x2922}, {0x2B00, 0x2B0D},
    {0x2B12, 0x2B2F}, {0x2B4D, 0x2B5F},
};

// Every character the text face finds in the atlas (DejaVu Sans over the
// ranges the atlas asks of it, Noto Sans Symbols under it for the symbol
// blocks), so an agent's curly quotes, primes, Greek and maths signs reach
// the screen as written. The font tests hold this table to the atlas.
constexpr Range kDrawnByTextFace[] = {
    {0x20, 0x7E},     {0xA0, 0x24F},    {0x370, 0x377},   {0x37A, 0x37F},   {0x384, 0x38A},
    {0x38C, 0x38C},   {0x38E, 0x3A1},   {0x3A3, 0x4FF},   {0x2000, 0x2064}, {0x206A, 0x2071},
    {0x2074, 0x208E}, {0x2090, 0x209C}, {0x20A0, 0x20B5}, {0x20B8, 0x20BA}, {0x20BD, 0x20BD},
    {0x20D0, 0x20D1}, {0x20D6, 0x20D7}, {0x20DB, 0x20DC}, {0x20E1, 0x20E1}, {0x2100, 0x2109},
    {0x210B, 0x2149}, {0x214B, 0x214B}, {0x214E, 0x214E}, {0x2190, 0x2315}, {0x2317, 0x2319},
    {0x231C, 0x2335}, {0x2373, 0x2375}, {0x237A, 0x237A}, {0x237C, 0x237D}, {0x2380, 0x2394},
    {0x2396, 0x23AF}, {0x23BE, 0x23DB}, {0x23E2, 0x23E8}, {0x2422, 0x2423}, {0x2460, 0x26BC},
    {0x26C0, 0x26C3}, {0x26CE, 0x26CE}, {0x26E2, 0x26FF}, {0x2701, 0x2704}, {0x2706, 0x2709},
    {0x270C, 0x2727}, {0x2729, 0x274B}, {0x274D, 0x274D}, {0x274F, 0x2752}, {0x2756, 0x2756},
    {0x2758, 0x275E}, {0x2761, 0x2794}, {0x2798, 0x27AF}, {0x27B1, 0x27BE}, {0x27C5, 0x27C6},
    {0x27E0, 0x27E0}, {0x27E6, 0x27EB}, {0x27F0, 0x28FF}, {0x2906, 0x2907}, {0x290A, 0x290B},
    {0x2921, 0x2922}, {0x2940, 0x2941}, {0x2983, 0x2984}, {0x29CE, 0x29D5}, {0x29EB, 0x29EB},
    {0x29FA, 0x29FB}, {0x2A00, 0x2A02}, {0x2A0C, 0x2A1C}, {0x2A2F, 0x2A2F}, {0x2A6A, 0x2A6B},
    {0x2A7D, 0x2AA0}, {0x2AAE, 0x2ABA}, {0x2AF9, 0x2AFA}, {0x2B00, 0x2B1A}, {0x2B1F, 0x2B24},
    {0x2B53, 0x2B54}, {0xFFFD, 0xFFFD},
};

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// The stand-in of a character, or null when it has none.
const char* replacement(char32_t c) {
  if (c == 0xA0 || in(c, 0x2002, 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000) return " ";
  if (in(c, 0x2013, 0x2015) || c == 0x2212) return "-";
  if (c == 0x2026 || c == 0x22EF) return "...";
  if (c == 0x2705) return "[x]";
  if (c == 0x274C) return "x";
  if (in(c, 0x21B0, 0x21B7) || in(c, 0x2934, 0x2937)) return "->";
  if (in(c, 0x2500, 0x257F)) return "|";
  return nullptr;
}

// Characters that draw nothing a reader can see, or that move text about
// (the soft hyphen, zero-width and joiner characters, line and paragraph
// separators, direction controls, invisible operators, the byte-order mark,
// the variation selectors that ask for an emoji's picture form, the tags of
// subdivision flags), and the control characters: dropped even where a face
// has a glyph for them.
bool invisible(char32_t c) {
  return c < 0x20 || in(c, 0x7F, 0x9F) || c == 0xAD || in(c, 0x200B, 0x200F) || in(c, 0x2028, 0x202E) ||
         in(c, 0x2060, 0x206F) || c == 0xFEFF || in(c, 0xFE00, 0xFE0F) || in(c, 0xE0000, 0xE007F) ||
         in(c, 0xE0100, 0xE01EF);
}

bool drawn(char32_t c, const CodepointRuns* fonts) {
  for (const Range& r : kKept) {
    if (in(c, r.lo, r.hi)) return true;
  }
  if (fonts != nullptr) return runs_hold(*fonts, c);
  for (const Range& r : kDrawnByTextFace) {
    if (in(c, r.lo, r.hi)) return true;
  }
  return false;
}

// A byte that is a character every font draws as it is: printable ASCII,
// a tab or a line end.
bool kept_ascii(char byte) {
  return (byte >= 0x20 && byte <= 0x7E) || byte == '\t' || byte == '\n' || byte == '\r';
}

// What a character no interface font draws becomes: one mark the reader
// sees, so nothing goes missing without a sign.
constexpr std::string_view kNotDrawn = "\xEF\xBF\xBD";

}  // namespace

// Beyond what the header says: once the window's fonts are loaded
// (fonts/codepoint_runs.hpp) every character they draw is kept, Chinese,
// Japanese, Korean and emoji among them; a character no interface font
// draws, and each invalid UTF-8 byte, becomes one replacement mark (U+FFFD),
// never nothing; variation selectors and tags draw nothing and go.
std::string fold_text_for_ui_font(std::string_view text) {
  const std::shared_ptr<const CodepointRuns> fonts = ui_font_coverage();
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Printable ASCII, tabs and line ends stand for themselves (the checks
    // below keep each of them as it is): a run of them is copied whole,
    // without decoding it a character at a time.
    std::size_t plain = pos;
    while (plain < text.size() && kept_ascii(text[plain])) ++plain;
    if (plain > pos) {
      out.append(text.substr(pos, plain - pos));
      pos = plain;
      continue;
    }
    const std::size_t start = pos;
    const auto c = utf8_decode_next(text, pos);
    if (!c) {
      out += kNotDrawn;  // a byte that is no character
      continue;
    }
    if (*c == '\t' || *c == '\n' || *c == '\r') {
      out += static_cast<char>(*c);
    } else if (const char* r = replacement(*c)) {
      out += r;
    } else if (invisible(*c)) {
      continue;
    } else if (drawn(*c, fonts.get())) {
      out.append(text.substr(start, pos - start));
    } else {
      out += kNotDrawn;
    }
  }
  return out;
}

std::string clip_with_ellipsis(std::string_view text, std::size_t n) {
  if (utf8_count(text) <= n) return std::string(text);
  std::string out(trim_unicode_end(utf8_cut(text, n)));
  out += "..";
  return out;
}

std::string collapse_whitespace(std::string_view text) {
  const std::string joined = codetext::collapse_whitespace(text);
  if (joined.empty()) return "(empty prompt)";
  if (utf8_count(joined) <= 60) return joined;
  std::string out(utf8_cut(joined, 60));
  out += "...";
  return out;
}

std::optional<LocalTimestamp> format_local_timestamp(std::string_view text) {
  const std::string trimmed(trim_unicode(text));
  if (trimmed.empty()) return std::nullopt;
  const auto instant = parse_rfc3339(trimmed);
  if (!instant) return std::nullopt;
  const std::time_t t = std::chrono::system_clock::to_time_t(*instant);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  char buf[32];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local) == 0) return std::nullopt;
  return LocalTimestamp{buf, trimmed};
}

void count_word(std::map<std::string, std::size_t>& counts, std::string& word) {
  if (utf8_count(word) > 1 && !(word[0] >= '0' && word[0] <= '9')) ++counts[word];
  word.clear();
}

}  // namespace mossvane
