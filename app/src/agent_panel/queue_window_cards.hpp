// The prompt queue window's pieces: the status banner's row, the Up next
// and Drafts headers, the card of each queued prompt (its editor and image
// chips) and of each draft (editor, Image and File buttons, image and
// document chips). The window around them, its row action buttons and the
// document chips' content are the window's own: the cards call back for
// them. The pieces report through the window's hold flag, its action list
// and its clicked-image slot; nothing here starts a run or touches a file.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/chips.hpp"
#include "agent_panel/composer_controls.hpp"
#include "agent_panel/queue_window.hpp"

namespace mossvane {

struct QueueWindowFrame {
  std::vector<QueueWindowAction>* actions = nullptr;
  std::optional<ImagePreviewRequest>* clicked_image = nullptr;
  Rgba pill;
  bool held = false;
  bool workspace_open = false;
};

// The banner's glyph, message and colour for the queue's state.
struct QueueBanner {
  std::string_view glyph;
  std::string message;
  Rgba colour;
};
// `waiting_for`: why a run of this chat could not start now (another
// chat's run writing the project), when it could not.
QueueBanner queue_banner(bool held, bool run_active, std::optional<std::string_view> waiting_for = std::nullopt);
void show_queue_banner_row(const QueueBanner& banner);
// "Up next" with its count, the held pill and the hold button (which flips
// `hold`).
void show_up_next_header(std::size_t queued, bool& hold, Rgba pill);
// "Drafts" with its count and "New draft".
void show_drafts_header(std::size_t drafts, const QueueWindowFrame& frame);

using CardActions = std::function<void()>;
void show_queued_prompt_card(QueuedPrompt& item, std::size_t index, const QueueWindowFrame& frame,
                             const CardActions& row_actions = {});
// `chips` are the draft's decoded images (the window keeps them between
// frames); `document_chip` draws one document chip's content by index.
void show_draft_card(PromptDraft& draft, std::size_t index, const std::vector<DraftImageChip>& chips,
                     const QueueWindowFrame& frame, const CardActions& row_actions = {},
                     const std::function<void(std::size_t)>& document_chip = {});

}  // namespace mossvane
