#include "agent_panel/composer_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <utility>

#include "agent_panel/attachments.hpp"
#include "agent_panel/chips.hpp"
#include "agent_panel/composer/git_changes_drawer.hpp"
#include "agent_panel/composer_actions_menu.hpp"
#include "agent_panel/composer_rows_view.hpp"
#include "agent_panel/composer_toolbar.hpp"
#include "agent_panel/composer_widgets.hpp"
#include "agent_panel/connections.hpp"
#include "agent_panel/dispatches.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/run_settings_popup.hpp"
#include "agent_panel/traffic.hpp"
#include "agent_panel/upkeep.hpp"
#include "base/utf8.hpp"
#include "skills/skill.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPromptId = "##agent_prompt_input";
constexpr const char* kPromptHint = "Ask, plan, or @mention files...  (/ for commands)";
// The least the slash list's rows get before they scroll.
constexpr float kSlashRowsLeast = 90.0f;

// Hides a key pressed this frame from the widgets drawn after the call
// (1.86 has no key ownership): it reads as held, not pressed.
void hide_key_press(ImGuiKey key) {
  ImGuiIO& io = ImGui::GetIO();
  const int index = io.KeyMap[key];
  if (index >= 0) io.KeysDownDuration[index] = 1e-4f;
}

bool key_pressed(ImGuiKey key) {
  const int index = ImGui::GetIO().KeyMap[key];
  return index >= 0 && ImGui::IsKeyPressed(index, false);
}

bool no_modifiers() {
  const ImGuiIO& io = ImGui::GetIO();
  return !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
}

// A key pressed without modifiers, taken from the prompt box.
bool take_plain_key(ImGuiKey key) {
  if (!no_modifiers() || !key_pressed(key)) return false;
  hide_key_press(key);
  return true;
}

MenuKeys take_menu_keys(bool with_enter) {
  MenuKeys keys;
  keys.up = take_plain_key(ImGuiKey_UpArrow);
  keys.down = take_plain_key(ImGuiKey_DownArrow);
  keys.enter = with_enter && take_plain_key(ImGuiKey_Enter);
  keys.tab = take_plain_key(ImGuiKey_Tab);
  keys.escape = take_plain_key(ImGuiKey_Escape);
  return keys;
}

bool text_button(const std::string& label, std::string_view probe, const char* hover, bool enabled = true) {
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::Button(label.c_str());
  probe_last_item(probe);
  if (!enabled) ImGui::EndDisabled();
  if (hover != nullptr && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    show_tooltip("%s", hover);
  if (enabled && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return clicked && enabled;
}

// The toolbar row: what is left of it between the cursor and the space kept
// for the send controls at its right end. Items that do not fit are left
// out (the model chip shrinks first), so the primary button never leaves
// the column.
struct ToolbarRow {
  float right = 0;       // the row's right edge
  float send_width = 0;  // kept for the send controls

  float room_after_same_line() const {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float x = ImGui::GetItemRectMax().x + spacing;
    return right - send_width - spacing - x;
  }
  // Puts the next item on the row when `width` fits; false (nothing
  // placed) otherwise.
  bool place(float width) const {
    if (room_after_same_line() < width) return false;
    ImGui::SameLine();
    return true;
  }
};

// Cuts `text` at the end (with "…") until it is at most `width` wide.
std::string fit_text(std::string text, float width) {
  if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
  for (std::size_t n = utf8_count(text); n > 0; --n) {
    std::string cut = std::string(utf8_cut(text, n - 1)) + "\xE2\x80\xA6";
    if (ImGui::CalcTextSize(cut.c_str()).x <= width) return cut;
  }
  return "\xE2\x80\xA6";
}

void coloured_line(Rgba colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void coloured_text(Rgba colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(colour));
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopStyleColor();
}

// The prompt box's text and its one-shot request to put the caret at the end.
struct PromptEdit {
  std::string* text = nullptr;
  bool* caret_to_end = nullptr;
};

int prompt_callback(ImGuiInputTextCallbackData* data) {
  auto* edit = static_cast<PromptEdit*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    edit->text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = edit->text->data();
  } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && *edit->caret_to_end) {
    data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    *edit->caret_to_end = false;
  }
  return 0;
}

// Lets go of the prompt box when its text was changed outside it (the
// active field shows and writes back its own copy), to take the keyboard
// again with the new text.
void release_prompt(ImGuiID prompt_id, AgentPanel& panel) {
  if (ImGui::GetActiveID() != prompt_id) return;
  ImGui::ClearActiveID();
  panel.composer_focus_request = true;
}

// ---- steps ------------------------------------------------------------------------

// The Up next strip: what is queued at the left, its buttons at the right
// end; a click anywhere else on it opens the queue window.
QueueStripClicks queue_strip(const QueueStripView& view) {
  QueueStripClicks clicks;
  const TranscriptTheme& theme = tt();
  const Rgba accent = rgb(255, 180, 84);
  ImGui::PushID("queue_strip");
  FrameStyle style;
  style.fill = scale_color(accent, theme.dark ? 0.10f : 0.08f);
  style.stroke = scale_color(accent, 0.55f);
  style.stroke_width = 1;
  style.margin_left = style.margin_right = 8;
  style.margin_top = style.margin_bottom = 5;
  style.radius = 6;
  FramedGroup frame(style, "strip");
  const float spacing = 6;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, ImGui::GetStyle().ItemSpacing.y));
  const float right = row_end_x();
  const std::string details = "\xEE\x84\xBA Details";  // U+E13A
  const std::string toggle = view.hold_icon + " " + view.hold_label;
  const std::string steer = "\xEE\x80\xA6 Steer next";
  float buttons = ImGui::CalcTextSize(details.c_str()).x + spacing + button_width(toggle);
  if (view.steer_offered) buttons += spacing + button_width(steer);
  // Left: the state, the counts and the first prompt.
  const std::string head = view.held ? "\xEE\x8E\x9E HELD" : "\xEE\x86\x9A QUEUE";
  coloured_line(accent, head);
  probe_last_item(head);
  ImGui::SameLine();
  const std::string count = fmt::format("{} {}", view.items, view.held ? "held" : "waiting");
  draw_status_pill(count, accent, theme.dark);
  probe_last_item("queue pill:" + count);
  if (view.images > 0) {
    ImGui::SameLine();
    const std::string images = fmt::format("{} images", view.images);
    draw_status_pill(images, accent, theme.dark);
    probe_last_item("queue pill:" + images);
  }
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(theme.weak_text));
  text_before_control(view.label, buttons, right);
  ImGui::PopStyleColor();
  probe_last_item("queue strip");
  // Right: Steer next, Hold or Resume, Details (right to left).
  if (view.steer_offered) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(rgb(90, 209, 230)));
    clicks.steer = text_button(steer, "queue:Steer next",
                               "Inject the next queued prompt into the live run now \xE2\x80\x94 later items "
                               "stay waiting");
    ImGui::PopStyleColor();
    ImGui::SameLine();
  }
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(view.hold_accent));
  clicks.hold = text_button(toggle, "queue:" + view.hold_label, view.hold_hint.c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  coloured_line(accent, details);
  ImGui::PopStyleVar();
  frame.end();
  probe_last_item("up next strip");
  if (frame.clicked()) clicks.strip = true;
  if (frame.hovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const Rect r = frame.rect();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1),
                                              im_colour(scale_color(theme.selection_bg, 0.12f)), 6.0f);
  }
  ImGui::PopID();
  return clicks;
}

// The slash list: true when it is shown (it then owns Up, Down, Enter, Tab
// and Escape). Esc closes it until the query changes; the text stays.
// `rows_room` caps the height of its rows (they scroll past it); the
// height they took is left in `rows_took`.
bool slash_menu(AgentPanel& panel, const PanelGui& gui, const ComposerEnv& env,
                std::optional<float> rows_room, float& rows_took) {
  LiveSession& s = panel.session;
  const bool typing = slash_mode(s.composer_text, s.picked_skill.has_value());
  const std::string query = typing ? slash_query(s.composer_text) : std::string();
  if (panel.slash_dismissed_query && (!typing || *panel.slash_dismissed_query != query))
    panel.slash_dismissed_query.reset();
  const bool shown = typing && !panel.slash_dismissed_query;
  track_slash_menu(panel, gui, shown, env.root, env.services.slash);
  if (!shown) return false;
  std::vector<Skill> skills;
  std::optional<std::string> campaign;
  if (env.root) {
    // The skills come with the kept roster copy, read by a job: the menu
    // never reads the skills folder on the interface thread.
    if (const std::vector<Skill>* kept = kept_skills(panel, *env.root)) skills = *kept;
    if (env.services.slash.choose_campaign) campaign = panel.slash_campaign;
  }
  const std::vector<SlashCatalogEntry> entries = filter_slash_entries(slash_catalog(campaign, skills), query);
  if (entries.empty()) {
    panel.slash_query = query;
    return false;
  }
  const MenuKeys keys = take_menu_keys(true);
  if (keys.escape) {
    panel.slash_dismissed_query = query;
    return false;
  }
  std::optional<std::size_t> accepted = step_menu(panel.slash_query, panel.slash_index, query, entries.size(),
                                                  keys.up, keys.down, keys.enter || keys.tab);
  std::optional<std::size_t> clicked;
  rows_took = show_slash_suggestions(slash_suggestions_of(entries), panel.slash_index, clicked, rows_room,
                                     keys.up || keys.down);
  if (clicked) accepted = clicked;
  if (accepted && *accepted < entries.size()) {
    accept_slash_entry(panel, gui, entries[*accepted], env.root, env.services.slash);
    panel.composer_focus_request = true;
  }
  return true;
}

void mention_menu(AgentPanel& panel, const ComposerEnv& env) {
  LiveSession& s = panel.session;
  if (!env.root || s.running) return;
  const std::optional<std::string> query = mention_query(s.composer_text);
  if (panel.mention_dismissed_query && (!query || *panel.mention_dismissed_query != *query))
    panel.mention_dismissed_query.reset();
  if (!query || panel.mention_dismissed_query) return;
  const std::vector<std::string>& candidates = kept_mention_candidates(panel, *query);
  const MenuKeys keys = take_menu_keys(false);
  if (keys.escape) {
    panel.mention_query.reset();
    panel.mention_dismissed_query = *query;
    return;
  }
  std::optional<std::size_t> accepted = step_menu(panel.mention_query, panel.mention_index, *query,
                                                  candidates.size(), keys.up, keys.down, keys.tab);
  std::optional<std::size_t> clicked;
  show_path_picker(panel.file_index_loading, candidates, panel.mention_index, clicked);
  if (clicked) accepted = clicked;
  if (accepted && *accepted < candidates.size()) {
    s.composer_text = accept_mention(s.composer_text, candidates[*accepted]);
    panel.composer_focus_request = true;
    // Typing goes on after the inserted path and its space.
    panel.composer_caret_to_end = true;
    panel.mention_query.reset();
    panel.mention_index = 0;
  }
}

void attachment_chips(AgentPanel& panel) {
  LiveSession& s = panel.session;
  if (!s.composer_images.empty()) {
    const ChipActions images = show_image_chips(s.composer_images, true);
    if (images.image_preview) {
      s.image_preview = std::make_pair(std::uint64_t{0}, images.image_preview->name);
      panel.preview_image = images.image_preview->image;
    }
    if (images.image_removal) remove_composer_image(s, *images.image_removal);
  }
  if (!s.composer_documents.empty()) {
    const ChipActions docs = show_document_chips(s.composer_documents, true);
    if (docs.document_preview)
      s.document_preview = std::make_pair(docs.document_preview->name, docs.document_preview->text);
    if (docs.document_removal) {
      remove_composer_document(s, *docs.document_removal);
    } else if (docs.document_insert) {
      insert_composer_document(s, *docs.document_insert);
    }
  }
}

struct ToolbarRequests {
  ComposerRequest send_area = ComposerRequest::None;
  ComposerMenuRequests menu;
};

void attach_menu(AgentPanel& panel, ToolbarRequests& out, const ToolbarColours& colours, bool planner) {
  toggle_popup_below("composer_attach_menu", attach_button(colours));
  if (const std::optional<ComposerMenuEntry> entry = composer_actions_popup("composer_attach_menu", planner))
    raise_composer_menu_request(panel, out.menu, *entry);
}

void model_chip(AgentPanel& panel, const PanelGui& gui, const ComposerEnv& env, const ToolbarColours& colours,
                const ToolbarRow& row) {
  const bool connected = has_connected_model(panel);
  const bool compact = !trim_unicode_start(panel.session.composer_text).empty();
  ComposerChip chip = composer_chip(panel, env.model_text, connected, compact);
  // The chip gives way first: narrower, its text cut, but always there.
  const float room = std::max(row.room_after_same_line(), 40.0f);
  ImGui::SameLine();
  const float padding = 2 * ImGui::GetStyle().FramePadding.x;
  chip.min_width = std::min(chip.min_width, room);
  chip.text = fit_text(chip.text, std::max(room - padding, 8.0f));
  const bool clicked = toolbar_button({.label = chip.text,
                                       .id = "composer_model_chip",
                                       .min_size = ImVec2(chip.min_width, kChipHeight),
                                       .rounding = kChipRounding,
                                       .fill = colours.chip_fill,
                                       .stroke = colours.chip_stroke,
                                       .text = colours.chip});
  probe_last_item("model chip");
  probe_last_item(chip.text);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    show_tooltip("%s", chip.hover.c_str());
    paint_hover_ring(rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), colours.chip,
                     ImHashStr("ctx-hover", 0, ImGui::GetItemID()));
  }
  toggle_popup_below("composer_ctx_popup", clicked, kContextPopupGap);
  ImGui::SetNextWindowSizeConstraints(ImVec2(kContextPopupWidth, 0), ImVec2(kContextPopupWidth, FLT_MAX));
  if (ImGui::BeginPopup("composer_ctx_popup")) {
    if (env.grok_model && env.permission_mode &&
        run_settings_popup(panel, gui, *env.grok_model, *env.permission_mode, env.window_height))
      ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

void grok_usage_button(AgentPanel& panel, const ComposerEnv& env, const ToolbarColours& colours,
                       const ToolbarRow& row) {
  if (panel.provider != SubscriptionProvider::Grok) return;
  if (!row.place(kUsageButtonWidth)) return;
  const std::optional<std::string> address = grok_usage_address(env.grok_usage_setting);
  const std::string hover =
      "Grok usage \xE2\x80\x94 open your subscription usage page" +
      (address ? " (" + std::string(address->substr(8, address->find('/', 8) - 8)) + ")" : std::string());
  if (!address) ImGui::BeginDisabled();
  const bool clicked = toolbar_button({.label = "\xEE\x98\xA8",  // U+E628
                                       .id = "composer_grok_usage",
                                       .min_size = ImVec2(kUsageButtonWidth, kUsageButtonHeight),
                                       .rounding = kUsageButtonRounding,
                                       .fill = colours.usage_fill,
                                       .stroke = colours.usage_stroke,
                                       .text = colours.accent});
  probe_last_item("Grok usage");
  if (!address) ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) show_tooltip("%s", hover.c_str());
  if (address && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (clicked && address && env.open_url) env.open_url(*address);
}

void toolbar_label(const std::optional<ToolbarLabel>& label, std::optional<Rgba> colour,
                   const ToolbarRow& row) {
  if (!label) return;
  const float dot = label->dot ? ImGui::CalcTextSize("\xC2\xB7").x + ImGui::GetStyle().ItemSpacing.x : 0.0f;
  if (!row.place(ImGui::CalcTextSize(label->text.c_str()).x + dot)) return;
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, im_colour(*colour));
  ImGui::TextUnformatted(label->text.c_str());
  if (colour) ImGui::PopStyleColor();
  probe_last_item(label->text);
  if (ImGui::IsItemHovered()) show_tooltip("%s", label->hover.c_str());
  if (label->dot) {
    ImGui::SameLine();
    ImGui::TextUnformatted("\xC2\xB7");
  }
}

void session_statistics(const LiveSession& s, const ToolbarColours& colours, const ToolbarRow& row) {
  const std::optional<SessionStats> stats = session_stats(s);
  if (!stats) return;
  if (!row.place(ImGui::CalcTextSize(stats->label.c_str()).x)) return;
  ImGui::TextDisabled("%s", stats->label.c_str());
  if (ImGui::IsItemHovered()) show_tooltip("%s", stats->hover.c_str());
  if (!stats->context_fraction) return;
  if (!row.place(kGaugeWidth)) return;
  context_gauge(*stats->context_fraction, colours.gauge_track, context_gauge_colour(*stats->context_fraction),
                stats->gauge_hover.value_or(""));
}

// The frame of the cards that ask before a held prompt or command goes.
FrameStyle composer_card_style() {
  FrameStyle style;
  style.stroke = tt().widget_stroke;
  style.stroke_width = 1;
  style.margin_left = style.margin_right = style.margin_top = style.margin_bottom = 8;
  style.radius = tt().corner_radius;
  return style;
}

// The dispatch confirmation card over the held prompt; Run starts it with
// the chosen agent, Cancel gives its text back to the prompt box.
bool dispatch_confirmation(AgentPanel& panel, const PanelGui& gui, const ComposerEnv& env) {
  LiveSession& s = panel.session;
  if (!env.root || !s.pending_dispatch) return false;
  DispatchCardClicks clicks;
  {
    FramedGroup frame(composer_card_style());
    draw_dispatch_card(*s.pending_dispatch, clicks);
  }
  if (clicks.run) {
    (void)run_pending_dispatch(panel, gui);
    return true;
  }
  if (clicks.cancel) {
    cancel_pending_dispatch(panel, gui);
    return true;
  }
  return false;
}

// A sent "/clear" or "/compact" asks before it folds or compacts the
// conversation; Esc or Cancel drops it.
void slash_confirmation(AgentPanel& panel, const PanelGui& gui, const ComposerEnv& env) {
  if (!panel.slash_confirm) return;
  const bool clear = panel.slash_confirm->starts_with("/clear");
  bool run = false;
  bool cancel = false;
  {
    FramedGroup frame(composer_card_style());
    PinWidth pin(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    label(clear ? "Clear this conversation?" : "Compact this conversation?", strong_style());
    label(clear ? "It is folded into Memory and the chat starts a fresh rail."
                : "Older turns are summarised to free room; the transcript stays.",
          weak_style(true));
    vspace(6);
    run = ImGui::Button(clear ? "Clear" : "Compact");
    probe_last_item(clear ? "confirm:Clear" : "confirm:Compact");
    ImGui::SameLine();
    cancel = ImGui::Button("Cancel");
    probe_last_item("confirm:Cancel");
  }
  probe_last_item("slash confirmation");
  if (!run && escape_pending()) {
    consume_escape();
    cancel = true;
  }
  if (run || cancel) {
    resolve_slash_confirmation(panel, gui, run, env.root, env.services.slash);
    panel.composer_focus_request = true;
  }
}

// The pastes of this frame that reached the focused prompt box: a long one
// becomes a document. True when one did (its notice was set).
bool capture_long_pastes(AgentPanel& panel, const ComposerEnv& env, bool prompt_focused) {
  if (!env.input || !prompt_focused || !env.window_focused) return false;
  bool captured = false;
  for (const FrameInputEvent& e : env.input->events()) {
    if (e.kind != FrameInputEvent::Kind::Paste || e.text.empty()) continue;
    captured = capture_long_paste(panel, e.text) || captured;
  }
  return captured;
}

// Ctrl+V as the toolkit's key state has it (the text field never sees an
// image paste).
bool paste_chord_held(const ComposerEnv& env) {
  if (!env.window_focused) return false;
  const ImGuiIO& io = ImGui::GetIO();
  const int v = io.KeyMap[ImGuiKey_V];
  return io.KeyCtrl && v >= 0 && ImGui::IsKeyDown(v);
}

}  // namespace

ComposerFrame draw_composer_area(AgentPanel& panel, const PanelGui& gui, const ComposerEnv& env) {
  ComposerFrame frame;
  LiveSession& s = panel.session;
  ImGui::PushID("composer");
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID total_key = ImGui::GetID("composer_total_height");
  const ImGuiID slash_rows_key = ImGui::GetID("slash_rows_height");
  const ImGuiID drawer_rows_key = ImGui::GetID("drawer_rows_height");
  const float start_y = ImGui::GetCursorScreenPos().y;
  const float last_total = storage->GetFloat(total_key, 0.0f);
  const bool edges_known = env.column_top && env.column_bottom && last_total > 0;
  // 1-5: the cards, in a scrolling region of the room left to them when
  // last frame they needed more.
  {
    const ImGuiID cards_key = ImGui::GetID("composer_cards_height");
    const float needed = storage->GetFloat(cards_key, 0.0f);
    const bool scrolls = env.cards_room && needed > *env.cards_room + 0.5f;
    const float shown_top = ImGui::GetCursorScreenPos().y;
    if (scrolls) ImGui::BeginChild("##composer_cards", ImVec2(0, std::max(*env.cards_room, 1.0f)), false);
    const float top = ImGui::GetCursorPosY();
    // 1, 2. Where the cards have no room for the project start card whole,
    // it stands aside while the plan bar shows (the plan the run just made
    // asks first), so the two never share the room one of them needs;
    // with room, they stand one after the other.
    const ImGuiID start_key = ImGui::GetID("project_start_card_height");
    const float start_h = storage->GetFloat(start_key, 0.0f);
    const bool start_yields =
        plan_bar_shown(s) && env.cards_room_whole && *env.cards_room_whole + 0.5f < start_h;
    const float start_drawn =
        draw_composer_offer_rows(panel, gui, env.root, env.suppress_chrome, !start_yields);
    if (start_drawn > 0) storage->SetFloat(start_key, start_drawn);
    // 3.
    if (dispatch_confirmation(panel, gui, env)) frame.sent = true;
    slash_confirmation(panel, gui, env);
    // 4, 5.
    draw_composer_status_rows(panel, gui, env.suppress_chrome);
    frame.cards_height = ImGui::GetCursorPosY() - top;
    if (scrolls) ImGui::EndChild();
    frame.cards_shown = ImGui::GetCursorScreenPos().y - shown_top;
    if (std::fabs(frame.cards_height - needed) > 0.5f) {
      storage->SetFloat(cards_key, frame.cards_height);
      gui.request_repaint();
    }
  }
  // 6.
  if (const std::optional<QueueStripView> strip = queue_strip_view(s)) {
    apply_queue_strip(panel, queue_strip(*strip));
  }
  // 7.
  if (env.dropped_files && !env.dropped_files->empty()) {
    attach_dropped_files(panel, gui, std::exchange(*env.dropped_files, {}), env.root);
  }
  // 8.
  // The notice stays until a paste attempt or another notice replaces it,
  // or the prompt goes out.
  if (const std::optional<std::string>& notice = panel.composer_notice) {
    coloured_text(widget_colours().signals.notice, *notice);
    probe_last_item("composer notice");
    probe_last_item(*notice);
  }
  // 9.
  const ImGuiID prompt_id = ImGui::GetID(kPromptId);
  const std::string text_before = s.composer_text;
  // The slash list may grow until the composer reaches the column's top
  // less a band of the conversation; past that its rows scroll. Measured
  // by last frame: the composer without the list's rows.
  std::optional<float> rows_room;
  if (edges_known) {
    const float without_rows = last_total - storage->GetFloat(slash_rows_key, 0.0f);
    rows_room = std::max(*env.column_bottom - *env.column_top - env.conversation_kept - without_rows,
                         kSlashRowsLeast);
  }
  float slash_rows = 0;
  if (!slash_menu(panel, gui, env, rows_room, slash_rows)) mention_menu(panel, env);
  storage->SetFloat(slash_rows_key, slash_rows);
  frame.list_rows = slash_rows;
  // 10, 11.
  show_skill_chip_row(s);
  if (plan_bar_shown(s)) {
    show_plan_approval_bar(s, env.permission_mode ? *env.permission_mode : panel.permission_mode);
    ImGui::Dummy(ImVec2(0, 6));
  }
  // 12.
  if (env.root) {
    const GitStatusSnapshot* status = env.git_status.get();
    GitDrawerInputs drawer;
    drawer.snapshot = status;
    drawer.workspace_root = env.root;
    drawer.painters = env.change_painters;
    drawer.dark = tt().dark;
    const bool changed = status && !(status->staged.empty() && status->unstaged.empty() &&
                                     status->untracked.empty() && status->conflicted.empty());
    drawer.accent = changed ? tt().accent : tt().weak_text;
    // The same band of the conversation is kept from the drawer's rows.
    if (edges_known) {
      const float without_rows = last_total - storage->GetFloat(drawer_rows_key, 0.0f);
      drawer.rows_room = *env.column_bottom - *env.column_top - env.conversation_kept - without_rows;
    }
    const float drawer_rows = draw_git_changes_drawer(panel, drawer);
    storage->SetFloat(drawer_rows_key, drawer_rows);
    frame.list_rows += drawer_rows;
  }
  // 13.
  attachment_chips(panel);
  // 14.
  ComposerRequest keyed = ComposerRequest::None;
  if (ImGui::GetActiveID() == prompt_id && ImGui::GetIO().KeyCtrl &&
      (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter))) {
    hide_key_press(ImGuiKey_Enter);
    hide_key_press(ImGuiKey_KeyPadEnter);
    keyed = command_enter_request(s, panel.busy_send_mode);
  }
  // 15. A text changed by the menus is shown afresh: the active field
  // would keep its own copy.
  if (s.composer_text != text_before) release_prompt(prompt_id, panel);
  if (std::exchange(panel.composer_focus_request, false)) ImGui::SetKeyboardFocusHere();
  // Enter alone is a line break (the field's own multi-line rule).
  PromptEdit edit{&s.composer_text, &panel.composer_caret_to_end};
  ImGuiInputTextFlags prompt_flags =
      static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_Multiline) | ImGuiInputTextFlags_CallbackResize;
  if (panel.composer_caret_to_end) prompt_flags |= ImGuiInputTextFlags_CallbackAlways;
  // The box and what follows it keep last frame's height; when the rows
  // above grew this frame (the slash list opening, a chip) the box is
  // lifted to stay inside the column until the composer is placed afresh
  // next frame. Out of sight, the box would not take this frame's keys.
  const ImGuiID below_key = ImGui::GetID("prompt_box_and_below");
  const float below = storage->GetFloat(below_key, 0.0f);
  const ImVec2 box_at = ImGui::GetCursorScreenPos();
  float lift = 0;
  if (env.column_bottom && below > 0) lift = box_at.y + below - *env.column_bottom;
  lift = lift > 0.5f ? lift : 0.0f;
  if (lift > 0) {
    ImGui::SetCursorScreenPos(ImVec2(box_at.x, box_at.y - lift));
    gui.request_repaint();
  }
  // An empty box shows its hint from its start: the box's scroll area
  // would keep the offset a long prompt left, and the hint with it.
  if (s.composer_text.empty()) {
    const std::string area =
        fmt::format("{}/{}_{:08X}", ImGui::GetCurrentWindow()->Name, kPromptId, prompt_id);
    if (ImGuiWindow* scrolled = ImGui::FindWindowByName(area.c_str())) {
      scrolled->Scroll = ImVec2(0, 0);
      scrolled->ScrollTarget = ImVec2(FLT_MAX, FLT_MAX);
    }
    // The field that keeps the keys after a send keeps its own sideways
    // offset too.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.InputTextState.ID == prompt_id) g.InputTextState.ScrollX = 0.0f;
  }
  ImGui::InputTextEx(kPromptId, kPromptHint, s.composer_text.data(),
                     static_cast<int>(s.composer_text.capacity() + 1),
                     ImVec2(ImGui::GetContentRegionAvail().x, 64), prompt_flags, prompt_callback, &edit);
  probe_last_item("prompt box");
  {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    panel.composer_rect = std::array<float, 4>{min.x, min.y, max.x, max.y};
  }
  const bool prompt_focused = ImGui::GetActiveID() == prompt_id;
  const bool long_paste = capture_long_pastes(panel, env, prompt_focused);
  if (long_paste) release_prompt(prompt_id, panel);
  if (image_chord_pressed(panel, paste_chord_held(env), prompt_focused)) {
    // The quiet check clears the notice; one a long paste set this frame
    // stays.
    std::optional<std::string> kept = long_paste ? panel.composer_notice : std::nullopt;
    (void)paste_clipboard_image(panel, gui, true, env.clipboard);
    if (kept) panel.composer_notice = std::move(kept);
  }
  if (!s.composer_text.empty()) probe_last_item("prompt text:" + std::string(utf8_cut(s.composer_text, 40)));
  const std::string text_after_box = s.composer_text;
  ToolbarRequests toolbar;
  const TranscriptTheme& theme = tt();
  const ToolbarColours colours =
      toolbar_colours(theme.accent, widget_colours().widget_fill, widget_colours().weak_text,
                      theme.extreme_bg, has_connected_model(panel));
  ToolbarRow row;
  row.right = ImGui::GetCursorScreenPos().x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  row.send_width = send_controls_width(panel);
  attach_menu(panel, toolbar, colours, env.campaign_planner_available);
  model_chip(panel, gui, env, colours, row);
  grok_usage_button(panel, env, colours, row);
  toolbar_label(run_model_note(s, panel.sandbox_mode), std::nullopt, row);
  toolbar_label(sandbox_badge(panel.sandbox_mode, s.session_tokens), colours.accent, row);
  session_statistics(s, colours, row);
  std::optional<std::string> defer_note;
  if (!s.running) {
    if (const std::optional<DeferReason> reason =
            admission_defer_reason(panel, run_request::OperatorPrompt{s.isolated}))
      defer_note = std::string(defer_note_text(*reason));
  }
  ImGui::SameLine();
  toolbar.send_area = show_send_controls(panel, row.right, defer_note);
  // 17.
  draw_admission_hint(panel);
  // 18. The hand-overs (change review, checkpoints, campaign planner), the
  // Ctrl+Enter mapping, then steer, run isolated, queue, attachments, send.
  apply_composer_handover_requests(panel, toolbar.menu);
  ComposerRequest request = keyed != ComposerRequest::None ? keyed : toolbar.send_area;
  // A send that waited for the accounts goes once they are read.
  if (request == ComposerRequest::None && take_send_after_accounts(panel)) request = ComposerRequest::Send;
  if (request == ComposerRequest::Steer) (void)steer_composer_prompt(panel);
  if (request == ComposerRequest::RunIsolated) run_chat_isolated(panel, gui, env.root);
  if (request == ComposerRequest::Queue) (void)queue_composer_prompt(panel, gui, env.root);
  if (toolbar.menu.attach_images)
    (void)start_attach_picker(panel, gui, AttachKind::Images, env.root, env.picker);
  if (toolbar.menu.attach_documents)
    (void)start_attach_picker(panel, gui, AttachKind::Documents, env.root, env.picker);
  if (toolbar.menu.paste_screenshot) (void)paste_clipboard_image(panel, gui, false, env.clipboard);
  if (request == ComposerRequest::Send) {
    switch (send_composer_prompt(panel, gui, env.root, env.model_text,
                                 env.permission_mode ? *env.permission_mode : panel.permission_mode,
                                 env.services)) {
      case SendOutcome::Sent:
        frame.sent = true;
        panel.composer_notice.reset();
        panel.composer_focus_request = true;
        break;
      case SendOutcome::Slash:
      case SendOutcome::NoModel:
        frame.cleared = true;
        break;
      case SendOutcome::Ignored:
      case SendOutcome::NoWorkspace:
      case SendOutcome::NotStarted:
      case SendOutcome::AwaitingAccounts:
        break;
    }
  }
  if (s.composer_text != text_after_box) release_prompt(prompt_id, panel);
  ImGui::Dummy(ImVec2(0, 4));
  const float end = ImGui::GetItemRectMax().y;
  storage->SetFloat(below_key, end - (box_at.y - lift));
  storage->SetFloat(total_key, end + lift - start_y);
  // The composer's own height is what it would take unlifted.
  if (lift > 0) ImGui::SetCursorScreenPos(ImVec2(box_at.x, end + lift));
  ImGui::PopID();
  return frame;
}

}  // namespace mossvane
