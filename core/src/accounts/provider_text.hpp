// Small text helpers shared by the model-provider files: ASCII case folding
// and substring tests on model ids and URLs. Unicode white-space trimming is
// base/utf8.hpp's `trim_unicode`.
// Internal to the provider code (namespace `provider_text`); pure functions,
// any thread, nothing fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace mossvane::provider_text {

// `trim_unicode` followed by ascii_lowered().
inline std::string trim_lower(std::string_view text) { return ascii_lowered(trim_unicode(text)); }

inline bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// The text without trailing '/' characters.
std::string_view trim_trailing_slashes(std::string_view text);

// True when the text has something other than white space.
inline bool has_content(std::string_view text) { return !trim_unicode(text).empty(); }

}  // namespace mossvane::provider_text
