// TOML basic strings for the files this program writes by hand (the brain
// marker, theme files): toml++ only reads, so the one writer lives here.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mossvane {

// Appends `s` as a TOML basic string: quotes, backslashes and every control
// character (DEL included) escaped, everything else copied.
void append_toml_string(std::string& out, std::string_view s);
std::string toml_string(std::string_view s);

}  // namespace mossvane
