// Prompt drafts: prompts the operator set aside instead of sending, kept in
// "<root>/.mossvane/prompt-drafts.json" (a pretty-printed array of
// `PromptDraft`), with the text of their pasted or outside documents staged
// as files under "<root>/.mossvane/draft-attachments/<draft id>/".
//
// Stored paths are outside input: `staged_document_path` and
// `draft_workspace_document_path` give a path only when it resolves inside
// the attachments folder or the workspace.
//
// Threads: any; synchronous file work, no lock. Failures: loading gives an
// empty list for a missing or malformed file; saving and tidying ignore
// errors (the file is replaced atomically, 0600).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace mossvane {

struct PromptDraftDoc {
  std::string name;
  std::string context_path;
  std::string source;      // "workspace", "paste" or "external"
  std::string staged_rel;  // relative to the attachments folder; empty when nothing is staged
  bool operator==(const PromptDraftDoc&) const = default;
};

struct PromptDraft {
  std::uint64_t id = 0;
  std::string text;
  std::vector<std::string> images;  // data URLs
  std::vector<PromptDraftDoc> documents;
  bool operator==(const PromptDraft&) const = default;
};

std::filesystem::path prompt_drafts_path(const std::filesystem::path& root);
std::filesystem::path draft_attachments_dir(const std::filesystem::path& root);

std::string render_prompt_drafts(const std::vector<PromptDraft>& drafts);
// None when the text is not an array of drafts as a whole.
std::optional<std::vector<PromptDraft>> parse_prompt_drafts(std::string_view text);

std::vector<PromptDraft> load_prompt_drafts(const std::filesystem::path& root);
void save_prompt_drafts(const std::filesystem::path& root, const std::vector<PromptDraft>& drafts);
// The id a new draft gets: the largest id plus one (1 for none).
std::uint64_t next_prompt_draft_id(const std::vector<PromptDraft>& drafts);
// Removes the staging folders (and links) of drafts that no longer exist;
// plain files are left alone.
void tidy_draft_attachments(const std::filesystem::path& root, const std::vector<PromptDraft>& drafts);

// The staged copy of a document, when it lies inside the attachments folder.
std::optional<std::filesystem::path> staged_document_path(const std::filesystem::path& root,
                                                          const PromptDraftDoc& doc);
// A workspace document's file, when it resolves inside the workspace.
std::optional<std::filesystem::path> draft_workspace_document_path(const std::filesystem::path& root,
                                                                   const PromptDraftDoc& doc);

}  // namespace mossvane
