// The composer's pieces without drawing: the long-paste capture and the
// image paste chord of the prompt box, the round send controls' mode and
// faces, the chat display choices, the plan approval bar's actions, the
// dispatch confirmation card's texts and answers, and the draft cards'
// image chips.
//
// Every operation acts on the foreground conversation `panel.session`.
//
// Threads: the interface thread. Nothing here reads a file; nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/composer.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// ---- long pastes and the image chord -------------------------------------------

// A paste of this many characters, or with this many line breaks, becomes
// a document instead of staying in the text.
inline constexpr std::size_t kLongPasteChars = 5000;
inline constexpr std::size_t kLongPasteLineBreaks = 79;

bool is_long_paste(std::string_view text);
// Takes `pasted` out of `draft`: off its end when the draft ends with it,
// else its last occurrence; false (unchanged) when it is not there.
bool remove_pasted_text(std::string& draft, std::string_view pasted);
// One paste of the frame: a long one is attached as a document, taken out
// of the text and named in the notice ("Long paste attached as <name>");
// true then. A short one, or one the attachments refuse (their notice
// says why), stays in the text: false.
bool capture_long_paste(AgentPanel& panel, std::string_view pasted);

// The Ctrl+V chord as the keys read this frame: true on the frame it goes
// down while the prompt box has the keyboard (the clipboard's image is
// then wanted); its state is kept for the next frame either way.
bool image_chord_pressed(AgentPanel& panel, bool held, bool prompt_focused);

// ---- send controls -------------------------------------------------------------------

enum class SendButtonMode : std::uint8_t { Send, Queue, Steer, Stop, Empty };

// What the primary button is: while a run works only the text decides
// (empty: Stop); while idle anything to send (text, skill, image or
// document) makes it Send.
SendButtonMode send_button_mode(const LiveSession& session, BusySendMode busy_mode);
// Its hover text; `defer_note` is the admission check's reason a Send
// would wait for.
std::string send_button_tooltip(SendButtonMode mode, const std::optional<std::string>& defer_note);
// Its glyph (none for Stop, which paints a square).
std::string_view send_button_glyph(SendButtonMode mode);
// What a click asks for (Stop acts at once and asks nothing).
ComposerRequest send_button_request(SendButtonMode mode);

// The other of Queue and Steer while a run works with something to send.
struct AlternateButton {
  std::string_view glyph;
  std::string_view tooltip;
  ComposerRequest request = ComposerRequest::None;
};
std::optional<AlternateButton> alternate_button(const LiveSession& session, SendButtonMode mode);

// The prompt-queue button: its glyph, count (queued prompts and drafts;
// none when both are 0), colour and hover text.
struct QueueButtonFace {
  std::string label;
  std::string tooltip;
  Rgba colour;
  bool held = false;
};
QueueButtonFace queue_button_face(const AgentPanel& panel, Rgba accent);

// ---- chat display ----------------------------------------------------------------------

enum class ChatViewMode : std::uint8_t { Focus, Timeline, Recap };
bool chat_view_mode_selected(const TranscriptViewState& view, ChatViewMode mode);
// Focus and Timeline set the view and its setting; Recap only flips the
// recap over whichever of them is underneath.
void choose_chat_view_mode(AgentPanel& panel, ChatViewMode mode);
void choose_chat_font(AgentPanel& panel, ChatFont font);
// A size the slider produced: not finite gives 12, the rest is held to
// 10..18.
float chat_font_size_from_slider(float value);
void choose_chat_font_size(AgentPanel& panel, float value);

// ---- plan approval bar --------------------------------------------------------------------

inline constexpr std::string_view kApprovePlanLabel = "Approve & implement";
inline constexpr std::string_view kApprovePlanPrompt =
    "The plan looks good \xE2\x80\x94 proceed and implement it now. Make the changes, then verify.";

// Shown while a plan waits and no run works.
bool plan_bar_shown(const LiveSession& session);
// "Approve & implement": edits allowed from now on ("Full access" comes
// back to "Accept edits"), the approval prompt pending (replacing one
// waiting), the bar gone.
void approve_plan(LiveSession& session, PermissionMode& mode);
void dismiss_plan(LiveSession& session);

// ---- dispatch confirmation card --------------------------------------------------------------

// A ranking score as a whole percent, half away from zero; not a number
// gives 0, beyond the 32-bit range its end.
std::int32_t dispatch_percent(float score);
// "<glyph> <name> · <class> · <percent>%".
std::string dispatch_candidate_label(const Agent& agent, float score);
// The id the card shows as chosen: the pick stored by the card, else the
// ranking's best.
std::string dispatch_selection(const PendingDispatchConfirmation& pending);
// The roster agent with that id (first in roster order), if any.
const Agent* dispatch_roster_agent(const PendingDispatchConfirmation& pending, std::string_view id);
// Run: the held prompt starts with the chosen roster agent (else the first
// candidate). False when nothing was held.
bool run_pending_dispatch(AgentPanel& panel, const PanelGui& gui);
// Cancel: the held prompt is dropped; its text goes back to a blank prompt
// box. A prompt another project handed over is answered that it did not
// start, so that project does not wait for it.
void cancel_pending_dispatch(AgentPanel& panel, const PanelGui& gui);

// ---- draft cards ----------------------------------------------------------------------------

// An image chip of a draft: the decoded image and where it is stored
// among the draft's images (undecodable images have no chip, so the two
// can differ).
struct DraftImageChip {
  ImageAttachment image;
  std::size_t stored_index = 0;
};
std::vector<DraftImageChip> draft_image_chips(const std::vector<std::string>& data_urls);
// Removes the stored image at `stored_index` of the draft with `id`;
// false when either is gone.
bool remove_draft_image(std::vector<PromptDraft>& drafts, std::uint64_t id, std::size_t stored_index);
// The location line of a draft document chip: its path for a workspace
// document, else its source word.
std::string draft_document_location(const PromptDraftDoc& doc);

}  // namespace mossvane
