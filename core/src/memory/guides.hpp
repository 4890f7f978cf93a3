// Project guide lookups for the system prompt's guide section: the project
// set-up bootstrap artifact, the Markdown rule files of a rules folder, and
// appending one guide under a heading with a size budget. Also the guard
// that keeps stored memory and artifact text from closing the prompt's
// untrusted-content fence. Any worker thread; nothing fails.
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

// The fence lines that frame outside content in tool results and prompts.
inline constexpr std::string_view kUntrustedBeginFence = "--- begin untrusted content ---";
inline constexpr std::string_view kUntrustedEndFence = "--- end untrusted content ---";

// The first artifact whose title begins with "Project setup bootstrap" or
// that is tagged "project-bootstrap"; none when there is none or the library
// cannot be read.
std::optional<Artifact> find_setup_bootstrap_artifact(const std::filesystem::path& root);

// The next entry of the listing whose extension is "md" or "mdc" (ASCII case
// ignored); none when the listing is exhausted or absent.
std::optional<std::filesystem::path> next_markdown_rule_file(
    std::optional<std::filesystem::directory_iterator>& listing);

// Appends "\n\n## <name>\n" and the body, cut to 6000 characters with a note
// when its estimate passes 1500 tokens. Fence lines inside the body are
// neutralised, so stored text cannot end an untrusted frame around it.
void append_guide_section(std::string& prompt, std::string_view name, std::string_view body);

// A copy in which every occurrence of an untrusted-content fence line is
// changed so that no reader takes it for a fence. Text rendered into a
// prompt from memories and artifacts goes through this.
std::string neutralize_untrusted_fences(std::string_view text);

}  // namespace mossvane
