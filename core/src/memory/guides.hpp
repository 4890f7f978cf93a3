// Project guide lookups for the system prompt's guide section: the project
// set-up bootstrap artifact, the Markdown rule files of a rules folder, and
// the size budget of one guide. Any worker thread; nothing fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "memory/artifacts.hpp"

namespace mossvane {

inline constexpr std::string_view kBootstrapTitlePrefix = "Project setup bootstrap";
inline constexpr std::string_view kBootstrapTag = "project-bootstrap";
inline constexpr std::size_t kGuideTokenBudget = 1500;
inline constexpr std::size_t kGuideCharLimit = 6000;

// The first artifact whose title begins with "Project setup bootstrap" or
// that is tagged "project-bootstrap"; none when there is none or the library
// cannot be read.
std::optional<Artifact> find_setup_bootstrap_artifact(const std::filesystem::path& root);

// The next entry of the listing whose extension is "md" or "mdc" (ASCII case
// ignored); none when the listing is exhausted or absent.
std::optional<std::filesystem::path> next_markdown_rule_file(
    std::optional<std::filesystem::directory_iterator>& listing);

}  // namespace mossvane
