#include "agent_panel/composer_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "agent_panel/attachments.hpp"
#include "agent_panel/chips.hpp"
#include "agent_panel/composer_actions_menu.hpp"
#include "agent_panel/composer_toolbar.hpp"
#include "agent_panel/connections.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/run_settings_popup.hpp"
#include "agent_panel/upkeep.hpp"
#include "base/utf8.hpp"
#include "skills/skill.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPromptId = "##agent_prompt_input";
constexpr const char* kPromptHint = "Ask, plan, or @mention files...  (/ for commands)";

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
    ImGui::SetTooltip("%s", hover);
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

float button_width(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// Cuts `text` at the end (with "…") until it is at most `width` wide.
std::string fit_text(std::string text, float width) {
  if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
  for (std::size_t n = utf8_count(text); n > 0; --n) {
    std::string cut = std::string(utf8_cut(text, n - 1)) + "\xE2\x80\xA6";
    if (ImGui::CalcTextSize(cut.c_str()).x <= width) return cut;
  }
  return "\xE2\x80\xA6";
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

QueueStripClicks queue_strip(const QueueStripView& view) {
  QueueStripClicks clicks;
  const ChromeColours& c = widget_colours();
  ImGui::PushID("queue_strip");
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  std::string head = fmt::format("Up next ({} queued", view.items);
  if (view.images > 0) head += fmt::format(", {} image{}", view.images, view.images == 1 ? "" : "s");
  head += "): " + view.label;
  ImGui::TextUnformatted(head.c_str());
  probe_last_item("queue strip");
  if (ImGui::IsItemClicked()) clicks.strip = true;
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(view.hold_accent));
  clicks.hold =
      text_button(view.hold_icon + " " + view.hold_label, "queue:" + view.hold_label, view.hold_hint.c_str());
  ImGui::PopStyleColor();
  if (view.steer_offered) {
    ImGui::SameLine();
    clicks.steer =
        text_button("\xEE\x80\xA6 Steer", "queue:Steer", "Inject the next queued prompt into the live run");
  }
  ImGui::EndGroup();
  if (ImGui::IsItemHovered()) {
    const ImVec2 end = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(ImVec2(start.x - 2, start.y - 2), ImVec2(end.x + 2, end.y + 2),
                                        im_colour(scale_color(c.accent, 0.12f)), 4.0f);
  }
  ImGui::PopID();
  return clicks;
}

// The slash menu: true when it is shown (it then owns Up, Down, Enter, Tab
// and Escape).
bool slash_menu(AgentPanel& panel, const PanelGui& gui, const ComposerEnv& env) {
  LiveSession& s = panel.session;
  const bool shown = slash_mode(s.composer_text, s.picked_skill.has_value());
  track_slash_menu(panel, gui, shown, env.root, env.services.slash);
  if (!shown) return false;
  const std::string query = slash_query(s.composer_text);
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
  std::optional<std::size_t> accepted = step_menu(panel.slash_query, panel.slash_index, query, entries.size(),
                                                  keys.up, keys.down, keys.enter || keys.tab);
  if (keys.escape) s.composer_text.clear();
  ImGui::PushID("slash_menu");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string row = "/" + entries[i].trigger + "  " + entries[i].desc;
    if (ImGui::Selectable(row.c_str(), i == panel.slash_index)) accepted = i;
    probe_last_item("slash:" + entries[i].trigger);
  }
  ImGui::PopID();
  if (accepted && !keys.escape) {
    accept_slash_entry(panel, gui, entries[*accepted], env.root, env.services.slash);
    panel.composer_focus_request = true;
  }
  return true;
}

void mention_menu(AgentPanel& panel, const ComposerEnv& env) {
  LiveSession& s = panel.session;
  if (!env.root || s.running) return;
  const std::optional<std::string> query = mention_query(s.composer_text);
  if (!query) return;
  const std::vector<std::string>& candidates = kept_mention_candidates(panel, *query);
  const MenuKeys keys = take_menu_keys(false);
  if (keys.escape) panel.mention_query.reset();
  std::optional<std::size_t> accepted = step_menu(panel.mention_query, panel.mention_index, *query,
                                                  candidates.size(), keys.up, keys.down, keys.tab);
  ImGui::PushID("mention_menu");
  if (candidates.empty()) {
    ImGui::TextDisabled("%s", panel.file_index_loading ? "Scanning workspace paths..." : "No matching files");
  } else {
    ImGui::TextDisabled("Pick a file to insert an @path token");
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (ImGui::Selectable(candidates[i].c_str(), i == panel.mention_index)) accepted = i;
      probe_last_item("mention:" + candidates[i]);
    }
  }
  ImGui::PopID();
  if (accepted && *accepted < candidates.size()) {
    s.composer_text = accept_mention(s.composer_text, candidates[*accepted]);
    panel.composer_focus_request = true;
    // Typing goes on after the inserted path and its space.
    panel.composer_caret_to_end = true;
    panel.mention_query.reset();
    panel.mention_index = 0;
  }
}

void attachment_chips(LiveSession& s) {
  if (!s.composer_images.empty()) {
    const ChipActions images = show_image_chips(s.composer_images, true);
    if (images.image_preview) {
      s.image_preview = std::make_pair(std::uint64_t{0}, images.image_preview->name);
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

void attach_menu(AgentPanel& panel, ToolbarRequests& out, const ToolbarColours& colours) {
  toggle_popup_below("composer_attach_menu", attach_button(colours));
  if (const std::optional<ComposerMenuEntry> entry = composer_actions_popup("composer_attach_menu"))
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
    ImGui::SetTooltip("%s", chip.hover.c_str());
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
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover.c_str());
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
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label->hover.c_str());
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
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", stats->hover.c_str());
  if (!stats->context_fraction) return;
  if (!row.place(kGaugeWidth)) return;
  context_gauge(*stats->context_fraction, colours.gauge_track, context_gauge_colour(*stats->context_fraction),
                stats->gauge_hover.value_or(""));
}

constexpr const char* kSendLabel = "\xEE\x82\x8E Send";
constexpr const char* kStopLabel = "\xE2\x96\xA0 Stop";
constexpr const char* kSteerLabel = "\xEE\x80\xA6 Steer";
constexpr const char* kSteerIcon = "\xEE\x80\xA6";
constexpr const char* kQueueLabel = "\xEE\x80\x9A Queue";
constexpr const char* kQueueIcon = "\xEE\x80\x9A";

// The width of the controls `send_area` draws this frame.
float send_area_width(const AgentPanel& panel) {
  const LiveSession& s = panel.session;
  if (!s.running) return button_width(kSendLabel);
  if (trim_unicode(s.composer_text).empty()) return button_width(kStopLabel);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  if (panel.busy_send_mode == BusySendMode::Steer)
    return button_width(kSteerLabel) + spacing + button_width(kQueueIcon);
  return button_width(kQueueLabel) + spacing + button_width(kSteerIcon);
}

// The primary button and, while a run works with text to send, the other of
// Queue and Steer, at the right end of the toolbar row.
ComposerRequest send_area(AgentPanel& panel, const ToolbarRow& row) {
  LiveSession& s = panel.session;
  const bool has_text = !trim_unicode(s.composer_text).empty();
  const bool steer_mode = panel.busy_send_mode == BusySendMode::Steer;
  ComposerRequest request = ComposerRequest::None;
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, row.right - row.send_width),
                                   ImGui::GetCursorScreenPos().y));
  if (!s.running) {
    const bool any = composer_has_content(s);
    if (text_button(kSendLabel, "Send", any ? "Send  (Ctrl+Enter)" : "Type a prompt to send (Ctrl+Enter)",
                    any))
      request = ComposerRequest::Send;
    return request;
  }
  if (!has_text) {
    ImGui::PushStyleColor(ImGuiCol_Button, im_colour(widget_colours().signals.stop));
    if (text_button(kStopLabel, "Stop", "Stop the running agent")) stop_running_agents(panel);
    ImGui::PopStyleColor();
    return request;
  }
  if (steer_mode) {
    if (text_button(
            kSteerLabel, "Steer",
            "Steer  (Ctrl+Enter) \xE2\x80\x94 inject a course-correction into the running agent (it picks "
            "it up at the next step; no need to stop)"))
      request = ComposerRequest::Steer;
    ImGui::SameLine();
    if (text_button(kQueueIcon, "Queue", "Queue \xE2\x80\x94 run this AFTER the current mission finishes"))
      request = ComposerRequest::Queue;
  } else {
    if (text_button(
            kQueueLabel, "Queue",
            "Queue  (Ctrl+Enter) \xE2\x80\x94 run AFTER the current mission finishes (default while busy; "
            "change in Settings)"))
      request = ComposerRequest::Queue;
    ImGui::SameLine();
    if (text_button(kSteerIcon, "Steer", "Steer \xE2\x80\x94 nudge the running agent instead of queueing"))
      request = ComposerRequest::Steer;
  }
  return request;
}

}  // namespace

ComposerFrame draw_composer_area(AgentPanel& panel, const PanelGui& gui, const ComposerEnv& env) {
  ComposerFrame frame;
  LiveSession& s = panel.session;
  ImGui::PushID("composer");
  // 6.
  if (const std::optional<QueueStripView> strip = queue_strip_view(s)) {
    apply_queue_strip(panel, queue_strip(*strip));
  }
  // 7.
  if (env.dropped_files && !env.dropped_files->empty()) {
    attach_dropped_files(panel, gui, std::exchange(*env.dropped_files, {}), env.root);
  }
  // 8.
  if (std::optional<std::string> notice = std::exchange(panel.composer_notice, std::nullopt)) {
    coloured_text(widget_colours().signals.notice, *notice);
    probe_last_item("composer notice");
    probe_last_item(*notice);
  }
  // 9.
  const ImGuiID prompt_id = ImGui::GetID(kPromptId);
  const std::string text_before = s.composer_text;
  if (!slash_menu(panel, gui, env)) mention_menu(panel, env);
  // 10.
  if (s.picked_skill) {
    ImGui::TextUnformatted(("Skill: " + s.picked_skill->name).c_str());
    probe_last_item("picked skill");
    ImGui::SameLine();
    if (small_close_button().clicked) s.picked_skill.reset();
  }
  // 13.
  attachment_chips(s);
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
  ImGui::InputTextEx(kPromptId, kPromptHint, s.composer_text.data(),
                     static_cast<int>(s.composer_text.capacity() + 1),
                     ImVec2(ImGui::GetContentRegionAvail().x, 64), prompt_flags, prompt_callback, &edit);
  probe_last_item("prompt box");
  {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    panel.composer_rect = std::array<float, 4>{min.x, min.y, max.x, max.y};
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
  row.send_width = send_area_width(panel);
  attach_menu(panel, toolbar, colours);
  model_chip(panel, gui, env, colours, row);
  grok_usage_button(panel, env, colours, row);
  toolbar_label(run_model_note(s, panel.sandbox_mode), std::nullopt, row);
  toolbar_label(sandbox_badge(panel.sandbox_mode, s.session_tokens), colours.accent, row);
  session_statistics(s, colours, row);
  toolbar.send_area = send_area(panel, row);
  // 18. The hand-overs (change review, checkpoints, campaign planner), the
  // Ctrl+Enter mapping, then steer, queue, attachments, send.
  apply_composer_handover_requests(panel, toolbar.menu);
  const ComposerRequest request = keyed != ComposerRequest::None ? keyed : toolbar.send_area;
  if (request == ComposerRequest::Steer) (void)steer_composer_prompt(panel);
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
        panel.composer_focus_request = true;
        break;
      case SendOutcome::Slash:
      case SendOutcome::NoModel:
        frame.cleared = true;
        break;
      case SendOutcome::Ignored:
      case SendOutcome::NoWorkspace:
      case SendOutcome::NotStarted:
        break;
    }
  }
  if (s.composer_text != text_after_box) release_prompt(prompt_id, panel);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PopID();
  return frame;
}

}  // namespace mossvane
