#include "base/text_util.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace mossvane::memory_text {

bool is_unicode_space(char32_t c) { return is_unicode_white_space(c); }

std::string_view trim(std::string_view text) { return trim_unicode(text); }

std::string to_lower_unicode(std::string_view text) {
  const std::string valid = utf8_sanitize(text);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

bool is_product_slug(std::string_view slug) {
  if (slug.empty() || slug.front() == '-' || slug.back() == '-') return false;
  char previous = 0;
  for (char c : slug) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && !(c == '-' && previous != '-')) return false;
    previous = c;
  }
  return true;
}

bool is_product_record_id(std::string_view id) {
  const auto underscore = id.find('_');
  if (underscore == std::string_view::npos || underscore == 0) return false;
  for (char c : id.substr(0, underscore)) {
    if (c < 'a' || c > 'z') return false;
  }
  return looks_like_uuid(std::string(id.substr(underscore + 1)));
}

}  // namespace mossvane::memory_text
