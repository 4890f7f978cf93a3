// Which skills apply to a file: a skill applies when one of its `globs`
// matches the file's path relative to the workspace root. Patterns come
// from SKILL.md files in the repository, so they are untrusted: each is
// translated into an anchored PCRE2 expression that runs under match and
// depth limits, and a limit hit counts as no match.
//
// Threads: any worker thread (listing the workspace's skills reads the
// disk). Nothing fails: a pattern that does not compile matches nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "skills/skill.hpp"

namespace mossvane {

// The expression text of one skill pattern: "**/" any run of folders (none
// included), "**" any text, "*" a run without "/", "?" one character but
// "/", the special characters escaped, anchored with "^" and "$". A
// backslash in the pattern counts as "/".
std::string skill_glob_regex_text(std::string_view pattern);

// Whether the pattern matches the whole relative path.
bool skill_glob_matches(std::string_view pattern, std::string_view relative_path);

// The path as skills see it: relative to the root when it lies under it
// (else whole), invalid UTF-8 replaced, "\" turned into "/" and leading "/"
// removed.
std::string skill_relative_path(const std::filesystem::path& workspace_root,
                                const std::filesystem::path& file);

// The skills of the workspace (`list_skills`) one of whose globs matches
// the file, in list order. An empty relative path gives none (and lists
// nothing).
std::vector<Skill> skills_matching_path(const std::filesystem::path& workspace_root,
                                        const std::filesystem::path& file);

// The same over a skill list the caller already holds.
std::vector<Skill> skills_matching_path(const std::filesystem::path& workspace_root,
                                        const std::filesystem::path& file, const std::vector<Skill>& skills);

}  // namespace mossvane
