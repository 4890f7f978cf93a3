// The prompt queue window's controller: what its body reports as
// `QueueWindowAction`s (one list per frame, in the order drawn) and how
// they change the foreground conversation's queue and the workspace's
// prompt drafts: running a draft (sent now or queued behind the working
// agent), deleting and moving drafts and queued prompts, steering the next
// prompt in, adding a draft and its attachments.
//
// Threads: the interface thread. Files are touched only on the panel's
// file line: a run draft's staged documents are read there (its queued
// prompt waits in `queued_contexts_reading` until they are in) before its
// folder is deleted; the file choosers run on jobs and their answers join
// the draft on the line. Nothing fails: actions that match nothing do
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "platform/native_dialog.hpp"

namespace mossvane {

enum class QueueWindowActionKind : std::uint8_t {
  run_draft = 0,
  delete_draft = 1,
  draft_up = 2,
  draft_down = 3,
  delete_queued = 4,
  queued_to_front = 5,
  queued_up = 6,
  queued_down = 7,
  queued_edited = 8,
  steer_next = 9,
  new_draft = 10,
  draft_edited = 11,
  attach_draft_images = 12,
  attach_draft_documents = 13,
  remove_draft_image = 14,
  remove_draft_document = 15,
};

struct QueueWindowAction {
  QueueWindowActionKind kind = QueueWindowActionKind::queued_edited;
  // A draft's id or a queued prompt's id (0 for the kinds without one).
  std::uint64_t target = 0;
  std::size_t index = 0;
  bool operator==(const QueueWindowAction&) const = default;
};

// The text a queued draft is sent with while the agent works.
inline constexpr std::string_view kQueuedDraftTemplate =
    "{}\n\n[queued task] You set this aside while finishing a previous mission,                      so it "
    "may be unrelated to that work. If it's in your wheelhouse, do it; if a                      teammate is a "
    "clearly better fit, hand it off to them (Handoff) rather than                      forcing it.";
inline constexpr std::string_view kAttachmentsOnlyDraftPrompt =
    "[queued task from draft] Attachments only \xE2\x80\x94 handle the attached files/images.";

// The choosers of the draft buttons.
FilesPickerRequest draft_images_picker();
FilesPickerRequest draft_documents_picker();

// How the panel asks the operator for files (on a job thread; the real
// chooser unless a test answers).
using DraftFilesPicker = std::function<std::vector<std::filesystem::path>(const FilesPickerRequest&)>;

// The queue shown for a run draft: its text, else by its images ("Image
// attachment", "{n} image attachments"), else by its documents (the
// name, "{n} document attachments"), else "Draft prompt".
std::string run_draft_display_text(const std::string& text, std::size_t images,
                                   const std::vector<PromptDraftDoc>& documents);

// Applies the actions in order; true when at least one took effect (the
// caller then saves the drafts). Without a workspace the draft and file
// actions do nothing.
bool apply_queue_window_actions(AgentPanel& panel, const PanelGui& gui,
                                const std::optional<std::filesystem::path>& workspace,
                                const std::vector<QueueWindowAction>& actions,
                                const DraftFilesPicker& picker = {});

}  // namespace mossvane
