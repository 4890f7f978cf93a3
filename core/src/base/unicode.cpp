/*
 * Answers questions about character properties, grapheme clusters, cell widths and case through
 * ICU. Both cluster functions work out a single-character fallback, let `boundary` move the
 * thread's break iterator over the text, and turn the byte offset it returns into a count of
 * characters. Cell widths take one of three routes: a shortcut for printable ASCII, a table filled
 * on first use for the rest of the first plane, and direct ICU queries above it.
 */
#include "base/unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <array>
#include <cstdint>
#include <memory>

#include "base/text_util.hpp"
#include "base/utf8.hpp"

namespace mossvane {
namespace {

// Creating a break iterator loads rules; each thread keeps one.
icu::BreakIterator* grapheme_iterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // A failed creation is remembered as null for the life of the thread, so every later
    // `boundary` call there returns its fallback without trying again.
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return iterator.get();
}

// Byte offsets of the first cluster's end / the last cluster's start, or
// none when ICU is unavailable.
template <class Step>
std::size_t boundary(std::string_view text, Step step, std::size_t fallback) {
  icu::BreakIterator* it = grapheme_iterator();
  if (it == nullptr) return fallback;
  UErrorCode status = U_ZERO_ERROR;
  // Iterating over a UTF-8 UText makes the iterator report byte offsets into `text`, which the
  // callers can pass straight to `substr`.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return fallback;
  it->setText(ut, status);
  std::size_t at = fallback;
  if (U_SUCCESS(status)) {
    const int32_t b = step(*it);
    // DONE is -1; cast to an unsigned size it would become a huge offset, so the fallback stays
    // instead.
    if (b != icu::BreakIterator::DONE) at = static_cast<std::size_t>(b);
  }
  // Detach the iterator from the text before the text goes away.
  UText* empty = utext_openUTF8(nullptr, "", 0, &status);
  it->setText(empty, status);
  utext_close(empty);
  utext_close(ut);
  return at;
}

}  // namespace

bool is_unicode_alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_unicode_numeric(char32_t c) {
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

int icu_cell_width(char32_t c) {
  const auto ch = static_cast<UChar32>(c);
  const int8_t type = u_charType(ch);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK) return 0;
  // The soft hyphen is a format character too, but it is let through and ends up one column wide.
  if (type == U_FORMAT_CHAR && c != 0x00AD) return 0;
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul medial vowels and final consonants join the syllable
  const auto ea = static_cast<UEastAsianWidth>(u_getIntPropertyValue(ch, UCHAR_EAST_ASIAN_WIDTH));
  if (ea == U_EA_WIDE || ea == U_EA_FULLWIDTH) return 2;
  if (u_hasBinaryProperty(ch, UCHAR_EMOJI_PRESENTATION)) return 2;
  return 1;
}

// The Basic Multilingual Plane is looked up on every printed character, so
// it is computed once; the rest of the planes are rare enough to ask ICU.
const std::array<std::uint8_t, 0x10000>& bmp_widths() {
  // Built once, on the first call, even when several threads arrive together. The table is 64 KiB
  // and is filled on the heap, not on the caller's stack.
  static const auto table = [] {
    auto t = std::make_unique<std::array<std::uint8_t, 0x10000>>();
    for (char32_t c = 0; c < 0x10000; ++c) (*t)[c] = static_cast<std::uint8_t>(icu_cell_width(c));
    return t;
  }();
  return *table;
}

}  // namespace

int unicode_cell_width(char32_t c) {
  // Printable ASCII returns here and never triggers the building of the table.
  if (c >= 0x20 && c < 0x7F) return 1;
  if (c < 0x10000) return bmp_widths()[c];
  if (c > 0x10FFFF) return 1;
  return icu_cell_width(c);
}

std::size_t first_grapheme_chars(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t first_char_end = 0;
  (void)utf8_decode_next(text, first_char_end);
  // For "e\xCC\x81x" the iterator steps from 0 to byte 3, and those three bytes count as 2
  // characters.
  const std::size_t end = boundary(
      text,
      [](icu::BreakIterator& it) {
        it.first();
        return it.next();
      },
      first_char_end);
  return utf8_count(text.substr(0, end));
}

std::size_t last_grapheme_chars(std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t last_char_start = utf8_floor_boundary(text, text.size() - 1);
  const std::size_t start = boundary(
      text,
      [](icu::BreakIterator& it) {
        it.last();
        return it.previous();
      },
      last_char_start);
  return utf8_count(text.substr(start));
}

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // One byte above ASCII sends the whole text to the full mapping, which can change its length;
  // the loop below rewrites bytes in place and cannot.
  if (!ascii) return memory_text::to_lower_unicode(text);
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string unicode_upper(std::string_view text) {
  const std::string valid = utf8_sanitize(text);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  // The root locale keeps the result independent of the machine's language: "i" becomes "I" even
  // under Turkish settings.
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace mossvane
