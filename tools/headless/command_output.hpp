// What the subcommands print on their way out. Everything printed on
// stdout passes through `escape_controls`: names and texts come from
// servers, repositories and models, and a raw line break would forge a
// listing line while an escape sequence (OSC 52) could write the user's
// clipboard.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mossvane::headless {

// "mossvane-headless <command>: <message>" on stderr, then the command's
// usage text under "usage:" when it has one; returns the exit code of a
// usage error (2).
int usage_error(std::string_view command, std::string_view message, std::string_view usage = {});

// `message` and a line break on stderr; returns the exit code of a failed
// command (1).
int report_failure(std::string_view message);

// `text` with C0 controls, DEL and the C1 controls (U+0080-U+009F) written
// as "\u001b"; line breaks and tabs are kept when `keep_line_breaks`. The
// form is a JSON escape, so escaped JSON lines stay JSON.
std::string escape_controls(std::string_view text, bool keep_line_breaks);

// `text` (escaped, line breaks kept) and a line break on stdout, unless
// the text already ends in one.
void print_text(std::string_view text);

// One line of output on stdout (the text may hold any bytes; its controls
// are escaped, its line breaks kept).
void print_line(std::string_view text);

// One listing line: the fields joined by tabs, each with every control
// escaped, line breaks and tabs included.
void print_fields(std::initializer_list<std::string_view> fields);

}  // namespace mossvane::headless
