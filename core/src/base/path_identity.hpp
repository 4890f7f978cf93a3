// Path identity and path name components: whether two paths name the same
// file, and the text of one component when it is a plain name.
//
// Threads: any. Nothing here keeps state. Nothing fails: a path that cannot
// be resolved is compared as given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace mossvane
