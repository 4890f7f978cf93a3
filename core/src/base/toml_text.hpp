// TOML basic strings for the files this program writes by hand (the brain
// marker, theme files): toml++ only reads, so the one writer lives here.
// And the shape check every TOML file passes before toml++ sees it: the
// library recurses per dotted key part and per nested array or inline table,
// so a header of 50,000 parts overflows the stack.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace mossvane {

// Appends `s` as a TOML basic string: quotes, backslashes and every control
// character (DEL included) escaped, everything else copied.
void append_toml_string(std::string& out, std::string_view s);
std::string toml_string(std::string_view s);

inline constexpr std::size_t kTomlMaxBytes = std::size_t{1} << 20;
// Dotted key parts plus open arrays and inline tables at any one place.
inline constexpr std::size_t kTomlMaxDepth = 64;

// Refuses text larger than `kTomlMaxBytes` or nesting deeper than
// `kTomlMaxDepth` ("TOML nests deeper than 64 levels at line 3"), in one
// linear pass that never recurses. Whether the text is valid TOML is left to
// the library.
Status check_toml_shape(std::string_view text);

}  // namespace mossvane
