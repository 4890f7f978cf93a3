/*
 * Wrappers over the shared UTF-8 helpers, plus a check that a name is one path component.
 */
#include "base/roster_util.hpp"

#include <cstddef>
#include <optional>

#include "base/utf8.hpp"

namespace mossvane::roster_util {

bool is_white_space(char32_t cp) { return is_unicode_white_space(cp); }

std::string_view trim(std::string_view text) { return trim_unicode(text); }

bool is_single_path_component(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  // Testing single bytes is enough, since valid UTF-8 never has these values inside a longer
  // character.
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return utf8_is_valid(name);
}

}  // namespace mossvane::roster_util
