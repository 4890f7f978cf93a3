// Small text helpers of the MCP configuration and the MCP secrets: trimming
// by the Unicode White_Space property, as configured values and typed
// names are trimmed, and the UTF-8 check of values taken from the
// environment. Pure functions; any thread.
#pragma once

#include <string_view>

#include "base/utf8.hpp"

namespace mossvane::mcp_text {

// `s` without leading and trailing Unicode white space.
inline std::string_view trim(std::string_view s) { return trim_unicode(s); }

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
inline bool is_valid_utf8(std::string_view s) { return utf8_is_valid(s); }

}  // namespace mossvane::mcp_text
