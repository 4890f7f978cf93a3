// What the subcommands print on their way out.
#pragma once

#include <string_view>

namespace mossvane::headless {

// "mossvane-headless <command>: <message>" on stderr, then the command's
// usage text under "usage:" when it has one; returns the exit code of a
// usage error (2).
int usage_error(std::string_view command, std::string_view message, std::string_view usage = {});

// `message` and a line break on stderr; returns the exit code of a failed
// command (1).
int report_failure(std::string_view message);

// One line of output on stdout (the text may hold any bytes).
void print_line(std::string_view text);

}  // namespace mossvane::headless
