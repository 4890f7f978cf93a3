// Small text helpers shared by the roster and the skill folders: Unicode
// white-space trimming (the White_Space property, as "trimmed" means in the
// roster and skill files) and the test that a name taken from a file or from
// the wire may become one file or folder name.
// Pure functions: any thread; nothing fails.
#pragma once

#include <string_view>

namespace mossvane::roster_util {

// Whether `cp` has the Unicode White_Space property.
bool is_white_space(char32_t cp);

// `text` without White_Space characters at either end. Invalid UTF-8 is
// never trimmed (it is not white space).
std::string_view trim(std::string_view text);

// Whether `name` can stand as exactly one path component: not empty, not
// "." or "..", no "/" , "\\" or NUL, valid UTF-8, at most 200 bytes (so that
// suffixes such as "-execute.png" still fit the 255-byte file name limit).
// Agent ids and skill slugs pass through this before they become file names,
// so a hand-edited or pulled file cannot make us read or write outside the
// folder meant ("../x").
bool is_single_path_component(std::string_view name);

}  // namespace mossvane::roster_util
