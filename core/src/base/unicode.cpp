#include "base/unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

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
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return fallback;
  it->setText(ut, status);
  std::size_t at = fallback;
  if (U_SUCCESS(status)) {
    const int32_t b = step(*it);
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

std::size_t first_grapheme_chars(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t first_char_end = 0;
  (void)utf8_decode_next(text, first_char_end);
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
  if (!ascii) return memory_text::to_lower_unicode(text);
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace mossvane
