/*
 * Lower-cases text through ICU and checks slugs and record ids by hand-written scans that stop at
 * the first character breaking the form.
 */
#include "base/text_util.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace mossvane::memory_text {

std::string to_lower_unicode(std::string_view text) {
  const std::string valid = utf8_sanitize(text);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_product_slug(std::string_view slug) {
  if (slug.empty() || slug.front() == '-' || slug.back() == '-') return false;
  char previous = 0;
  for (char c : slug) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // A hyphen passes only after a non-hyphen, so "a--b" fails at the second one.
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
  // Everything after the first underscore must pass as the UUID.
  return looks_like_uuid(std::string(id.substr(underscore + 1)));
}

}  // namespace mossvane::memory_text
