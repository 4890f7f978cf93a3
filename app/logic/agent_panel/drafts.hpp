// The panel's side of the prompt drafts: the list loaded once per workspace
// (on a job; staged folders of drafts no longer listed are removed then,
// unless the file exists but does not read), saved whole, and the drafts'
// attachments: images kept inline as data URLs, pasted and outside
// documents staged as private files in one folder per draft, workspace
// documents kept by path.
//
// Threads: `load_prompt_drafts` and `save_prompt_drafts` on the interface
// thread (the load reads on a job); the rest read and write files in the
// call and are meant for jobs or the file pickers' own flow. Failures drop
// only the file concerned, silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "sessions/prompt_drafts.hpp"

namespace mossvane {

inline constexpr std::size_t kMaxDraftDocuments = 5;

// The job's read: the drafts file's list (empty when missing or
// unreadable), with the staged folders of unlisted drafts removed unless
// the file exists but does not read.
std::vector<PromptDraft> read_prompt_drafts_and_tidy(const std::filesystem::path& root);
// Loads the workspace's drafts unless they were loaded for it already.
void load_prompt_drafts(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root);
void save_prompt_drafts(AgentPanel& panel, const std::filesystem::path& root);

std::filesystem::path draft_attachment_folder(const std::filesystem::path& root, std::uint64_t id);
void remove_draft_attachment_folder(const std::filesystem::path& root, std::uint64_t id);

// "my notes (final).txt" -> "my_notes__final_.txt".
std::string staged_file_name(std::string_view name);

// Adds files to the draft with `id`: images as data URLs (fitted into
// 1600 x 1600 as PNG), workspace text files by path, outside text files
// staged (0600 in a 0700 folder). A draft takes at most five documents;
// the first refused one ends the call.
void add_files_to_draft(std::vector<PromptDraft>& drafts, const std::filesystem::path& root, std::uint64_t id,
                        const std::vector<std::filesystem::path>& paths, bool images_only);

// The draft's images, named "image-1", "image-2", ... by position (the
// failures left out).
std::vector<ImageAttachment> restore_draft_images(const std::vector<std::string>& data_urls);
// The draft's documents, with the text of their staged copies.
std::vector<ContextAttachment> restore_draft_documents(const std::filesystem::path& root,
                                                       const std::vector<PromptDraftDoc>& documents);

}  // namespace mossvane
