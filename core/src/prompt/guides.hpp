// Project guides: the instruction files a repository carries for coding
// agents ("AGENTS.md", "CLAUDE.md", ".cursorrules" and the "md"/"mdc" files
// directly in ".cursor/rules"), plus the brain's project set-up bootstrap
// artifact, gathered, trimmed, de-duplicated, capped one by one and fenced
// as untrusted repository context for the system prompt.
//
// Guide files come from `workspace_root` (the tree the run works in); the
// bootstrap artifact from `brain_root` (the operator's project brain).
//
// Threads: any worker thread (blocking file reads). Failures: none; an
// unreadable or non-UTF-8 file only drops that guide.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace mossvane::prompt {

// Characters (Unicode scalar values) divided by 4, rounded up.
std::size_t estimate_tokens(std::string_view text);

// Appends two line feeds, "## <title>", one line feed and the content: whole
// when its estimate is at most 1500 tokens, else its first 6000 characters
// and "\n\n…(<title> truncated to fit context — call `Read` for the full
// guide.)".
void append_guide_section(std::string& target, std::string_view title, std::string_view content);

// The guides text (the sections, without the fence); empty when there is
// no guide and no bootstrap.
std::string gather_project_guides(const std::filesystem::path& workspace_root,
                                  const std::filesystem::path& brain_root);

// What the system prompt receives for a guides text: nothing for an empty
// one, else two line feeds, the opening fence line, the fence note, the
// guides text with fence markers neutralised, one line feed and the closing
// fence line.
std::string fence_project_guides(std::string_view guides_text);

}  // namespace mossvane::prompt
