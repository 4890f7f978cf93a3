/*
 * Works out what the prompt composer shows and carries out what its controls ask for, without
 * drawing. Some functions only read state and turn it into a mode, glyph, label or tooltip; others
 * change the panel or its foreground session, such as the text, the notice, the settings flag or a
 * held dispatch. The send button goes in steps: `send_button_mode` reads the session, and its
 * result feeds the tooltip, glyph, request and alternate-button functions. The dispatch card is
 * similar: `dispatch_selection` yields the id that `run_pending_dispatch` looks up in the roster.
 */
#include "agent_panel/composer_controls.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "agent_panel/attachments.hpp"
#include "agent_panel/conversations.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "base/utf8.hpp"
#include "widgets/colour.hpp"

namespace mossvane {

// ---- long pastes and the image chord -------------------------------------------

bool is_long_paste(std::string_view text) {
  // Counting stops as soon as either limit is reached: a paste is usually
  // far below both or far above one.
  std::size_t chars = 0;
  std::size_t breaks = 0;
  for (const char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
    // once. The 5,000th character already makes the paste long.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++chars >= kLongPasteChars) return true;
    if (c == '\n' && ++breaks >= kLongPasteLineBreaks) return true;
  }
  return false;
}

bool remove_pasted_text(std::string& draft, std::string_view pasted) {
  // `ends_with` is true for an empty string, so without this check an empty paste would be
  // reported as removed.
  if (pasted.empty()) return false;
  if (draft.ends_with(pasted)) {
    draft.resize(draft.size() - pasted.size());
    return true;
  }
  const std::size_t at = draft.rfind(pasted);
  if (at == std::string::npos) return false;
  draft.erase(at, pasted.size());
  return true;
}

bool capture_long_paste(AgentPanel& panel, std::string_view pasted) {
  if (pasted.empty() || !is_long_paste(pasted)) return false;
  // Attaching comes before cutting, so a refused paste is still in the prompt box when this
  // returns.
  if (!attach_text_document(panel, pasted, std::nullopt, DocumentSource::Paste)) return false;
  LiveSession& s = panel.session;
  // The text field keeps no carriage returns, tabs or other control
  // characters of what it took in: the paste is looked for as given and as
  // the field holds it.
  if (!remove_pasted_text(s.composer_text, pasted)) {
    // A paste of "col\tvalue\r\n" is looked for a second time as "colvalue\n". If neither form is
    // found the draft stays as it is, and the capture still succeeds because the document is
    // attached.
    std::string held = normalize_line_ends(pasted);
    // The cast matters where `char` is signed: bytes of 0x80 and up would be negative, compare
    // below 0x20 and be erased, breaking every non-ASCII character.
    std::erase_if(held, [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; });
    (void)remove_pasted_text(s.composer_text, held);
  }
  // The name is read back from the last document in the list; the fallback word avoids calling
  // `back()` on an empty list.
  const std::string name = s.composer_documents.empty() ? "document" : s.composer_documents.back().name;
  panel.composer_notice = "Long paste attached as " + name;
  panel.composer_focus_request = true;
  return true;
}

bool image_chord_pressed(AgentPanel& panel, bool held, bool prompt_focused) {
  // Compares with the previous frame, so this must run before the state is overwritten below. A
  // chord pressed elsewhere and still held when the prompt box gains focus does not fire.
  const bool pressed = held && !panel.paste_chord_down && prompt_focused;
  panel.paste_chord_down = held;
  return pressed;
}

// ---- send controls -------------------------------------------------------------------

SendButtonMode send_button_mode(const LiveSession& s, BusySendMode busy_mode) {
  if (s.running) {
    // Only the trimmed text counts here. An image alone during a run leaves the button on Stop,
    // and `alternate_button` then offers Queue for it.
    if (trim_unicode(s.composer_text).empty()) return SendButtonMode::Stop;
    return busy_mode == BusySendMode::Steer ? SendButtonMode::Steer : SendButtonMode::Queue;
  }
  return composer_has_content(s) ? SendButtonMode::Send : SendButtonMode::Empty;
}

std::string send_button_tooltip(SendButtonMode mode, const std::optional<std::string>& defer_note) {
  switch (mode) {
    case SendButtonMode::Send:
      // The note completes the sentence: "main-tree writer busy" gives "Queued while main-tree
      // writer busy". The other modes ignore it.
      return defer_note ? "Queued while " + *defer_note : "Send  (Ctrl+Enter)";
    case SendButtonMode::Queue:
      return "Queue  (Ctrl+Enter) \xE2\x80\x94 run AFTER the current mission finishes (default while busy; "
             "change in Settings)";
    case SendButtonMode::Steer:
      return "Steer  (Ctrl+Enter) \xE2\x80\x94 inject a course-correction into the running agent (it picks "
             "it up at the next step; no need to stop)";
    case SendButtonMode::Stop:
      return "Stop the running agent";
    case SendButtonMode::Empty:
      return "Type a prompt to send (Ctrl+Enter)";
  }
  return {};
}

std::string_view send_button_glyph(SendButtonMode mode) {
  switch (mode) {
    case SendButtonMode::Queue:
      return "\xEE\x80\x9A";  // U+E01A
    case SendButtonMode::Steer:
      return "\xEE\x80\xA6";  // U+E026
    case SendButtonMode::Stop:
      return {};
    case SendButtonMode::Send:
    case SendButtonMode::Empty:
      return "\xEE\x82\x8E";  // U+E08E
  }
  return {};
}

ComposerRequest send_button_request(SendButtonMode mode) {
  switch (mode) {
    case SendButtonMode::Send:
      return ComposerRequest::Send;
    case SendButtonMode::Queue:
      return ComposerRequest::Queue;
    case SendButtonMode::Steer:
      return ComposerRequest::Steer;
    case SendButtonMode::Stop:
    case SendButtonMode::Empty:
      // Stop and Empty both give None, so a caller has to look at the mode itself to tell them
      // apart.
      return ComposerRequest::None;
  }
  return ComposerRequest::None;
}

std::optional<AlternateButton> alternate_button(const LiveSession& s, SendButtonMode mode) {
  // This tests all content, not just text as `send_button_mode` does during a run, so an alternate
  // can appear beside Stop.
  if (!s.running || !composer_has_content(s)) return std::nullopt;
  if (mode == SendButtonMode::Queue) {
    return AlternateButton{"\xEE\x80\xA6", "Steer \xE2\x80\x94 nudge the running agent instead of queueing",
                           ComposerRequest::Steer};
  }
  // Reached for Steer and also for Stop, the case of a run with attachments but blank text.
  return AlternateButton{"\xEE\x80\x9A", "Queue \xE2\x80\x94 run this AFTER the current mission finishes",
                         ComposerRequest::Queue};
}

QueueButtonFace queue_button_face(const AgentPanel& panel, Rgba accent) {
  const LiveSession& s = panel.session;
  QueueButtonFace face;
  face.held = s.queue_paused;
  face.colour = face.held ? rgb(255, 180, 84) : accent;
  face.label = face.held ? "\xEE\x8E\x9E" : "\xEE\x8D\x8C";  // U+E39E, U+E34C
  // Two queued prompts and one draft give the glyph followed by " 3"; at zero the label is the
  // bare glyph without a space.
  const std::size_t n = s.queue.size() + panel.prompt_drafts.size();
  if (n > 0) face.label += fmt::format(" {}", n);
  face.tooltip = face.held
                     ? "Prompt queue \xE2\x80\x94 HELD (queued prompts won't auto-run). Click to manage / "
                       "resume."
                     : "Prompt queue \xE2\x80\x94 draft your next prompts while the agent works, then run "
                       "them safely (idle = now, busy = queued)";
  return face;
}

// ---- chat display ----------------------------------------------------------------------

bool chat_view_mode_selected(const TranscriptViewState& view, ChatViewMode mode) {
  switch (mode) {
    case ChatViewMode::Focus:
      // The recap hides whichever view is underneath, so exactly one of the three modes is
      // selected for any state of the two flags.
      return view.focus_view && !view.recap;
    case ChatViewMode::Timeline:
      return !view.focus_view && !view.recap;
    case ChatViewMode::Recap:
      return view.recap;
  }
  return false;
}

void choose_chat_view_mode(AgentPanel& panel, ChatViewMode mode) {
  TranscriptViewState& view = panel.transcript_view;
  switch (mode) {
    case ChatViewMode::Focus:
    case ChatViewMode::Timeline:
      view.focus_view = mode == ChatViewMode::Focus;
      view.recap = false;
      panel.ui_settings_dirty = true;
      break;
    case ChatViewMode::Recap:
      // `focus_view` is left alone so that a second flip returns to the earlier view, and the
      // settings are not marked dirty because the recap is not one of them.
      view.recap = !view.recap;
      break;
  }
}

void choose_chat_font(AgentPanel& panel, ChatFont font) {
  panel.chat_font = font;
  panel.ui_settings_dirty = true;
}

float chat_font_size_from_slider(float value) {
  // Must come before the clamp: `std::clamp` would pass a NaN through and turn positive infinity
  // into 18.
  if (!std::isfinite(value)) return 12.0f;
  return std::clamp(value, 10.0f, 18.0f);
}

void choose_chat_font_size(AgentPanel& panel, float value) {
  panel.chat_font_size = chat_font_size_from_slider(value);
  panel.ui_settings_dirty = true;
}

// ---- plan approval bar --------------------------------------------------------------------

bool plan_bar_shown(const LiveSession& s) { return s.plan_bar_visible && !s.running; }

void approve_plan(LiveSession& s, PermissionMode& mode) {
  mode = PermissionMode::AcceptEdits;
  // Nothing starts here; the prompt is only left pending on the session. The constants are views,
  // so owned strings are made from them.
  s.pending_kickoff = PendingKickoff{std::string(kApprovePlanLabel), std::string(kApprovePlanPrompt)};
  s.plan_bar_visible = false;
}

// Unlike approval, this leaves the permission mode and any pending kickoff untouched.
void dismiss_plan(LiveSession& s) { s.plan_bar_visible = false; }

// ---- dispatch confirmation card --------------------------------------------------------------

std::int32_t dispatch_percent(float score) {
  // 0.125 becomes 12.5 and rounds to 13. The work is done in `double` because a `float` cannot
  // hold the largest 32-bit integer exactly, which would let the clamped value overflow the cast.
  const double pct = std::round(static_cast<double>(score) * 100.0);
  // A NaN would survive the clamp, and converting it to an integer is undefined behaviour.
  if (std::isnan(pct)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(pct, lo, hi));
}

std::string dispatch_candidate_label(const Agent& agent, float score) {
  return fmt::format("{} {} \xC2\xB7 {} \xC2\xB7 {}%", class_sigil_glyph(agent.agent_class),
                     agent.display_name, to_string(agent.agent_class), dispatch_percent(score));
}

std::string dispatch_selection(const PendingDispatchConfirmation& pending) {
  // The order is the card's own pick, then `chosen`, then the first candidate; with none of them
  // the id is empty.
  if (!pending.selection.empty()) return pending.selection;
  if (pending.chosen) return pending.chosen->id;
  return pending.candidates.empty() ? std::string() : pending.candidates.front().id;
}

const Agent* dispatch_roster_agent(const PendingDispatchConfirmation& pending, std::string_view id) {
  for (const Agent& agent : pending.roster) {
    // Points into `pending.roster`, so it is valid only as long as that roster is neither changed
    // nor destroyed.
    if (agent.id == id) return &agent;
  }
  return nullptr;
}

bool run_pending_dispatch(AgentPanel& panel, const PanelGui& gui) {
  LiveSession& s = panel.session;
  if (!s.pending_dispatch) return false;
  std::optional<Agent> agent;
  if (const Agent* picked =
          dispatch_roster_agent(*s.pending_dispatch, dispatch_selection(*s.pending_dispatch))) {
    // Copied, so the agent handed on does not depend on the roster inside the held dispatch.
    agent = *picked;
  } else if (!s.pending_dispatch->candidates.empty()) {
    // Used when the selected id matches nobody in the roster; without candidates either, the
    // confirmation receives no agent.
    agent = s.pending_dispatch->candidates.front();
  }
  return confirm_pending_dispatch(panel, gui, std::move(agent));
}

void cancel_pending_dispatch(AgentPanel& panel, const PanelGui& gui) {
  LiveSession& s = panel.session;
  if (!s.pending_dispatch) return;
  // The text has to be moved out before the reset destroys it.
  std::string text = std::move(s.pending_dispatch->display_text);
  s.pending_dispatch.reset();
  // The exchange clears the origin as it reads it, so one handed-over prompt is answered only
  // once.
  if (std::optional<CrossProjectOrigin> origin = std::exchange(s.cross_project_origin, std::nullopt))
    report_cross_project_start_failure(panel, *origin, "the operator cancelled it before it started", gui);
  // Text typed in the meantime wins, and the held text is then lost; a box with only whitespace
  // counts as blank.
  if (trim_unicode(s.composer_text).empty()) {
    s.composer_text = std::move(text);
    panel.composer_caret_to_end = true;
  }
  panel.composer_focus_request = true;
}

// ---- draft cards ----------------------------------------------------------------------------

std::vector<DraftImageChip> draft_image_chips(const std::vector<std::string>& data_urls) {
  std::vector<DraftImageChip> out;
  for (std::size_t i = 0; i < data_urls.size(); ++i) {
    std::optional<ImageAttachment> image =
        image_attachment_from_data_url(data_urls[i], fmt::format("image-{}", i + 1), i);
    // An image that fails to decode is skipped, but `i` still advances: with the first of two
    // undecodable, the single chip is named "image-2" and has stored index 1.
    if (image) out.push_back(DraftImageChip{std::move(*image), i});
  }
  return out;
}

bool remove_draft_image(std::vector<PromptDraft>& drafts, std::uint64_t id, std::size_t stored_index) {
  for (PromptDraft& draft : drafts) {
    if (draft.id != id) continue;
    if (stored_index >= draft.images.size()) return false;
    // Images after this one move down a place, so chips built earlier carry outdated indices and
    // must be rebuilt before another removal.
    draft.images.erase(draft.images.begin() + static_cast<std::ptrdiff_t>(stored_index));
    return true;
  }
  return false;
}

std::string draft_document_location(const PromptDraftDoc& doc) {
  // The comparison is case-sensitive: "Workspace" is shown as a source word, while "workspace"
  // gives the path.
  return doc.source == "workspace" ? doc.context_path : doc.source;
}

}  // namespace mossvane
