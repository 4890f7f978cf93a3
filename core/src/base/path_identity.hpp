// Path identity and path name components: whether two paths name the same
// file, the text of one component when it is a plain name, and whether a
// name read from a file or the wire may stand as one component.
//
// Threads: any. Nothing here keeps state. Nothing fails: a path that cannot
// be resolved is compared as given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mossvane {

// Whether two paths name the same file: their canonical forms (absolute,
// links resolved) when both can be made, else the paths as given. Compared
// component by component: doubled separators, "." components after the
// first and a trailing separator make no difference; letter case does.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The text (invalid UTF-8 replaced) of one path component when it is a
// plain name; none for the root, ".", ".." and the empty component of a
// trailing separator.
std::optional<std::string> normal_component_text(const std::filesystem::path& component);

// Whether `name` can stand as exactly one path component: not empty, not
// "." or "..", no "/" , "\\" or NUL, valid UTF-8, at most 200 bytes (so that
// suffixes such as "-execute.png" still fit the 255-byte file name limit).
// Agent ids and skill slugs pass through this before they become file names,
// so a hand-edited or pulled file cannot make us read or write outside the
// folder meant ("../x").
bool is_single_path_component(std::string_view name);

}  // namespace mossvane
