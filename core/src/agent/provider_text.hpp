// Small text helpers shared by the model-provider files: Unicode white-space
// trimming, ASCII case folding and substring tests on model ids and URLs.
// Internal to the provider code (namespace `provider_text`); pure functions,
// any thread, nothing fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mossvane::provider_text {

// True for the characters with the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// The text without Unicode white space at either end. Invalid UTF-8 is
// never trimmed away (it is not white space).
std::string_view trim(std::string_view text);

// A copy with ASCII letters lower-cased; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// trim() followed by ascii_lower().
inline std::string trim_lower(std::string_view text) { return ascii_lower(trim(text)); }

inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

inline bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// The text without trailing '/' characters.
std::string_view trim_trailing_slashes(std::string_view text);

// True when the text has something other than white space.
inline bool has_content(std::string_view text) { return !trim(text).empty(); }

}  // namespace mossvane::provider_text
