/*
 * Builds the guide part of a prompt in two steps. `gather_project_guides` collects candidate texts
 * in a fixed order, drops blanks and repeats, and passes each survivor to `append_guide_section`,
 * which caps it on its own; `fence_project_guides` then wraps the joined text. No state is kept
 * between calls, and a source that cannot be read is skipped rather than reported.
 */
#include "prompt/guides.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "base/utf8.hpp"
#include "memory/artifacts.hpp"
#include "memory/guides.hpp"
#include "prompt/fence.hpp"
#include "tools/files/file_io.hpp"

namespace mossvane::prompt {

namespace fs = std::filesystem;

namespace {

struct ProjectGuide {
  std::string label;
  std::string content;
};

std::vector<fs::path> cursor_rule_files(const fs::path& workspace_root) {
  std::vector<fs::path> files;
  std::error_code ec;
  std::optional<fs::directory_iterator> listing;
  fs::directory_iterator it(workspace_root / ".cursor" / "rules", ec);
  // A folder that is missing or cannot be opened gives an empty list, not an error.
  if (ec) return files;
  listing.emplace(std::move(it));
  while (auto next = next_markdown_rule_file(listing)) files.push_back(std::move(*next));
  // Path order compares component by component on bytes; all entries share
  // their folder, so the file names decide.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    // Bytes put capitals first, so "D.MD" (0x44) sorts before "a.md" (0x61).
    return a.filename().string() < b.filename().string();
  });
  return files;
}

}  // namespace

std::size_t estimate_tokens(std::string_view text) {
  const std::size_t chars = utf8_count(text);
  // Rounds up in whole numbers: 6000 characters give 1500, 6001 give 1500 + 1.
  return chars / 4 + (chars % 4 != 0 ? 1 : 0);
}

void append_guide_section(std::string& target, std::string_view title, std::string_view content) {
  target += "\n\n## ";
  target += title;
  target += "\n";
  if (estimate_tokens(content) <= kGuideTokenBudget) {
    target += content;
    return;
  }
  // The cut applies to the content alone; heading and notice come on top of the limit.
  target += utf8_cut(content, kGuideCharLimit);
  target += "\n\n\u2026(";
  target += title;
  target += " truncated to fit context \u2014 call `Read` for the full guide.)";
}

std::string gather_project_guides(const fs::path& workspace_root, const fs::path& brain_root) {
  std::vector<ProjectGuide> candidates;
  for (const char* name : {"AGENTS.md", "CLAUDE.md", ".cursorrules"}) {
    if (auto text = read_text_file(workspace_root / name)) candidates.push_back({name, std::move(*text)});
  }
  for (const fs::path& file : cursor_rule_files(workspace_root)) {
    auto text = read_text_file(file);
    if (!text) continue;
    std::string name = file.filename().string();
    // The name becomes part of the prompt, so one that is not valid UTF-8 is replaced and the
    // label reads ".cursor/rules/rule".
    if (name.empty() || !utf8_is_valid(name)) name = "rule";
    candidates.push_back({".cursor/rules/" + name, std::move(*text)});
  }

  std::string guides;
  std::vector<std::string> accepted;
  for (const ProjectGuide& guide : candidates) {
    const std::string trimmed(trim_unicode(guide.content));
    if (trimmed.empty()) continue;
    // Compared after trimming: the first candidate keeps its label and a later one with the same
    // text is dropped.
    if (std::find(accepted.begin(), accepted.end(), trimmed) != accepted.end()) continue;
    accepted.push_back(trimmed);
    append_guide_section(guides, "Project guide (" + guide.label + ")", trimmed);
  }

  // Added last and not checked against `accepted`, so it may repeat a guide's text.
  if (auto bootstrap = find_setup_bootstrap_artifact(brain_root)) {
    if (auto body = read_artifact_body(brain_root, bootstrap->slug)) {
      const std::string_view trimmed = trim_unicode(*body);
      if (!trimmed.empty()) append_guide_section(guides, "Project setup bootstrap", trimmed);
    }
  }
  return guides;
}

std::string fence_project_guides(std::string_view guides_text) {
  if (guides_text.empty()) return {};
  std::string out = "\n\n";
  out += kGuidesFenceBegin;
  out += "\n";
  out += kGuidesFenceNote;
  out += "\n";
  // Only the guides text is rewritten; the real fence lines are added around it unchanged.
  out += neutralize_fences(guides_text);
  out += "\n";
  out += kGuidesFenceEnd;
  return out;
}

}  // namespace mossvane::prompt
