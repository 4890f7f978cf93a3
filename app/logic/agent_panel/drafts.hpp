// The panel's side of the prompt drafts: the list loaded once per workspace
// (on a job; staged folders of drafts no longer listed are removed then,
// unless the file exists but does not read), saved whole, and the drafts'
// attachments: images kept inline as data URLs, pasted and outside
// documents staged as private files in one folder per draft, workspace
// documents kept by path.
//
// Threads: `load_prompt_drafts`, `save_prompt_drafts` and the `*_on_line`
// calls on the interface thread: their file work runs on the workspace's
// file line (`panel.file_jobs`, else the agent runtime), so a save, an
// addition and a staged-folder delete land on disk in the order they were
// asked for and the frame never waits on them. The rest read and write
// files in the call and are meant for jobs. Failures drop only the file
// concerned, silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
// Writes the drafts as they are now (a copy goes to the file line).
void save_prompt_drafts(AgentPanel& panel, const std::filesystem::path& root);

// Runs `job` on the panel's file line; false when it could not start.
bool post_draft_file_job(AgentPanel& panel, std::function<void()> job);
// Deletes the draft's staged folder on the file line.
void remove_draft_folder_on_line(AgentPanel& panel, const std::filesystem::path& root, std::uint64_t id);
// Adds the files to the draft on the file line; what was added joins the
// draft (still of that workspace and still listed) when the drain applies
// the job's answer, and the drafts are saved then.
void add_files_to_draft_on_line(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                                std::uint64_t id, std::vector<std::filesystem::path> paths, bool images_only);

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
