// The transcript's message bodies: one chat message (the operator's prompt
// as a right-aligned bubble with its chips, the agent's answer as markdown
// beside its glyph, reasoning, notes, tool texts and errors), the per-item
// status row of summaries, notes and errors, the run status card, the
// background-job box, the reasoning rows with their streaming reveal, and
// the focus view's finding reveal and live action line.
//
// They only draw: clicks come back as results or as entries of the per-id
// table ("pending_document_preview", and the link entries of the markdown
// body) for the conversation view that hosts them to act on.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/chips.hpp"
#include "run/live_session.hpp"
#include "widgets/markdown_view.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/texture_cache.hpp"
#include "widgets/transcript_rules.hpp"

namespace mossvane {

// What the conversation view hands every message renderer.
struct MessageContext {
  // The owner's markdown cache; file names become links only with it.
  MarkdownState* markdown = nullptr;
  const FileNameIndex* file_index = nullptr;
  std::optional<CachedTexture> avatar;
};

// Draws one message and 8 points after it; an image the operator chose to
// view from a prompt's chips, if any.
std::optional<ImagePreviewRequest> show_transcript_message(std::uint64_t index, const TranscriptItem& item,
                                                           const MessageContext& ctx);

struct StatusRow {
  std::uint64_t index = 0;
  const TranscriptItem* item = nullptr;
  MessageContext ctx;
  std::optional<ImagePreviewRequest> result;
};
// Summary, note and error items; nothing for other roles.
void show_status_row(StatusRow& row);
// How far a plain note's text stands in from each side of the
// conversation, so its first letter never touches the column's edge.
inline constexpr float kNoteInset = 8.0f;
// A plain note: `text` in `style`, wrapped inside the note's inset and
// probed as "note:" with its first line.
void show_note_text(std::string_view text, const TextStyle& style);

// Under the test probe, names the prompt just drawn by its first line
// ("you: ..."), whichever view drew it.
void probe_prompt_text(const std::string& text);

// The run status card: status text classified, the card clickable for its
// details when it has any (drawn by `show_run_details`).
void show_run_status_card(std::string_view status, const ContextBreakdown* breakdown,
                          const RunRecord* record);

// What the panel does with the link entries after the transcript is drawn:
// a clicked file moves into `pending_open_path` when that is free (else it
// waits for a later frame); a clicked memory replaces `pending_memory_focus`.
void collect_pending_links(std::optional<std::string>& pending_open_path,
                           std::optional<std::string>& pending_memory_focus);
// The document a prompt bubble's chip asked to preview, taken out.
std::optional<DocumentPreviewRequest> take_pending_document_preview();

// ---- reasoning ------------------------------------------------------------------------

void show_reasoning_block(std::uint64_t index, const TranscriptItem& item, bool streaming,
                          std::size_t revealed_chars);
void show_reasoning_row(std::uint64_t index, const TranscriptItem& item, bool streaming,
                        std::size_t revealed_chars);
// Whether the row with this index is open (its per-id flag, read inside
// the item's area).
bool reasoning_row_open(std::uint64_t index);

// ---- focus view --------------------------------------------------------------------------

struct FocusRevealState {
  double start = 0;
  std::size_t shown = 0;
};
struct LiveActionState {
  std::string text;
  double start = 0;
};

// Paints one character in the font at its top left; its advance width.
float paint_scramble_glyph(ImDrawList& dl, std::string_view character, ImFont* font, float size, Rgba colour,
                           float x, float y);

void focus_finding_frame(const std::vector<TranscriptItem>& transcript, std::uint64_t index,
                         bool reveal_allowed, bool no_motion, MarkdownState& markdown,
                         const FileNameIndex* file_index, std::optional<ImagePreviewRequest>& result);
void show_focus_finding(const TranscriptItem& item, std::uint64_t index, bool reveal_allowed, bool no_motion,
                        MarkdownState& markdown, const FileNameIndex* file_index,
                        std::optional<ImagePreviewRequest>& result);
// `window_focused`: the window frame's own focus flag; an unfocused window
// repaints the finished line more slowly.
void focus_live_action_frame(std::string_view text, bool no_motion, bool window_focused = true);
void show_live_action_line(std::string_view text, bool no_motion, bool window_focused = true);

}  // namespace mossvane
