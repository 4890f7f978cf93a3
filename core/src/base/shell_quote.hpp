// One text as a single word for a POSIX shell. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mossvane {

// `value` inside single quotes, each quote in it written as '\'': the shell
// reads it back as exactly `value`, expanding nothing.
std::string shell_single_quoted(std::string_view value);

}  // namespace mossvane
