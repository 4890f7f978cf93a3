/*
 * Draws the body of the run settings popup: a row of three tabs, the menu of the chosen tab and a
 * Done button. The chosen tab is kept in the panel between frames, and the menus write a pick
 * straight into the panel, the model text or the permission mode, so Done has nothing left to
 * save. The model menu first repairs the choices and leaves a disconnected provider, and only then
 * builds its lists, so that the rows show the settled state. A true result asks the caller to
 * close the popup, after Done or a request for the Account Manager.
 */
#include "agent_panel/run_settings_popup.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "agent_panel/connections.hpp"
#include "agent_panel/run_settings.hpp"
#include "base/utf8.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/model_option_card.hpp"
#include "widgets/paint.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/picker_widgets.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

// These are private-use code points: they show as icons only with a font that has those glyphs,
// and glyph_text turns them into label text.
constexpr char32_t kCheck = 0xE182;
constexpr char32_t kMagnifier = 0xE30C;
constexpr char32_t kRefresh = 0xE094;
constexpr char32_t kUserGear = 0xE434;

// The length is passed along because a string_view need not end in a zero byte, and the text goes
// in as an argument so that a percent sign in it is not read as a format.
void weak(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopStyleColor();
}

// The widget text colours of a menu, from the theme's text colour.
void push_menu_text_style() {
  const Rgba t = widget_colours().text;
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(scale_color(t, 0.95f)));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, im_colour(scale_color(t, 0.40f)));
}
// Must pop as many colours as push_menu_text_style pushes, which is two.
void pop_menu_text_style() { ImGui::PopStyleColor(2); }

// Three tabs with the two 4-point gaps set in run_settings_popup take about 328 points.
constexpr float kTabWidth = 106.67f;

// One tab of the row: its caption over its value; true on a click.
bool settings_tab(const char* caption, const std::string& value, bool selected, bool enabled) {
  const TranscriptTheme& theme = tt();
  const Rgba accent = theme.accent;
  FrameStyle style;
  style.stroke_width = 1;
  style.stroke = selected ? scale_color(accent, 0.85f) : widget_colours().separator;
  style.fill = selected ? scale_color(accent, 0.22f) : scale_color(theme.widget_weak_bg, 0.45f);
  style.margin_left = style.margin_right = 6;
  style.margin_top = style.margin_bottom = 5;
  style.radius = 6;
  style.width = kTabWidth;
  // The id is built from the caption, not the value, so the tab keeps its identity when the value
  // changes.
  const std::string id = std::string("tab_") + caption;
  // A disabled tab is given no id, and the result below tests enabled as well, so it cannot report
  // a click.
  FramedGroup tab(style, enabled ? id.c_str() : nullptr);
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(selected ? accent : theme.weak_text));
  if (widget_fonts().mono != nullptr) ImGui::PushFont(widget_fonts().mono);
  ImGui::TextUnformatted(caption);
  if (widget_fonts().mono != nullptr) ImGui::PopFont();
  ImGui::PopStyleColor();
  const Rgba value_colour = !enabled ? theme.weak_text : selected ? theme.strong_text : theme.text;
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(value_colour));
  // A value wider than the tab loses characters from its middle, never a
  // glyph cut in half at the tab's edge.
  const float room = kTabWidth - 16;
  std::string shown = value;
  // Each round shortens the original value again, not the text already shortened, so there is one
  // ellipsis at most. A five-character value that stays too wide is tried at 4, 3 and 2
  // characters; there the loop stops even if it still does not fit.
  for (std::size_t n = utf8_count(value); n > 2 && ImGui::CalcTextSize(shown.c_str()).x > room; --n)
    shown = ellipsize_middle(value, n - 1);
  // Catches what the loop could not shorten enough. The last argument intersects this with the
  // clip already in force, so the text cannot leave the popup either.
  ImGui::PushClipRect(ImGui::GetCursorScreenPos(),
                      ImVec2(ImGui::GetCursorScreenPos().x + room, ImGui::GetCursorScreenPos().y + 100), true);
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopClipRect();
  ImGui::PopStyleColor();
  tab.end();
  probe_last_item(caption);
  const Rect r = tab.rect();
  // Hovering is tested on the rectangle, so a disabled tab, which has no id, can still explain
  // itself.
  const bool hovered = ImGui::IsMouseHoveringRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1));
  if (hovered) {
    // The disabled text has no %s; the extra caption is then ignored, as printf rules allow.
    show_tooltip(enabled ? "Show %s options" : "Not available for this model", caption);
    if (enabled) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return enabled && tab.clicked();
}

// A provider's chip: a dot and its name; true on a click.
bool provider_chip(const ModelMenuSection& section, bool selected) {
  const TranscriptTheme& theme = tt();
  FrameStyle style;
  style.stroke_width = selected ? 1.2f : 1.0f;
  style.stroke = selected ? theme.selection_stroke : theme.widget_stroke;
  style.fill = selected ? theme.selection_bg : theme.widget_weak_bg;
  style.margin_left = style.margin_right = 9;
  style.margin_top = style.margin_bottom = 4;
  style.radius = 8;
  // Dot, gap, name and the two 9-point margins: with a name of 60 points and an item spacing of 8
  // the chip is 60 + 8 + 8 + 18 = 94 wide.
  style.width = ImGui::CalcTextSize(section.label.c_str()).x + 8 + ImGui::GetStyle().ItemSpacing.x + 18;
  const std::string id = "chip_" + section.key;
  FramedGroup chip(style, id.c_str());
  // Read before the Dummy, which moves the cursor on; the dot is then painted in the middle of the
  // 8 by 8 space it reserves.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(8, 8));
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + 4, at.y + 4), 3,
                                              im_colour(theme.dark ? rgb(63, 174, 90) : rgb(16, 122, 48)));
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(selected ? theme.selection_stroke : theme.text));
  ImGui::TextUnformatted(section.label.c_str());
  ImGui::PopStyleColor();
  chip.end();
  probe_last_item("tab " + section.label);
  if (chip.hovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return chip.clicked();
}

// A click changes mode while the rows are still being drawn, so the rows after it already compare
// with the new value; the check marks agree again in the next frame.
void draw_mode_menu(PermissionMode& mode) {
  push_menu_text_style();
  ImGui::TextUnformatted("What can the agent do?");
  for (const PermissionModeEntry& e : permission_mode_entries()) {
    const std::string icon = e.mode == mode ? glyph_text(kCheck) : std::string("  ");
    if (icon_menu_button(icon, e.label, std::string(e.hint)).clicked) mode = e.mode;
  }
  pop_menu_text_style();
}

// The repair comes before the rows, so the check mark is compared with the effort it leaves
// behind. A pick goes through choose_effort and is not written to the panel here.
void draw_effort_menu(AgentPanel& panel) {
  (void)repair_effort(panel);
  push_menu_text_style();
  weak("Choose a thinking effort, or keep the current setting.");
  for (ReasoningEffort effort : effort_options(panel.provider)) {
    const EffortEntry& e = effort_entry(effort);
    const std::string icon = effort == panel.reasoning_effort ? glyph_text(kCheck) : std::string("  ");
    if (icon_menu_button(icon, e.label, std::string(e.hint)).clicked) choose_effort(panel, effort);
  }
  weak("Lower thinking usually reduces tokens; unsupported levels may be rejected.");
  pop_menu_text_style();
}

void entry_row(AgentPanel& panel, std::string& grok_model, const ModelMenuSection& section,
               const ModelMenuEntry& entry, const std::pair<std::string, std::string>& current,
               bool show_section) {
  // Both parts must match, because the same model id may be listed under two providers.
  const bool selected = current.first == section.key && current.second == entry.id;
  const std::optional<std::string_view> subtitle =
      show_section ? std::optional<std::string_view>(section.label) : std::nullopt;
  // Search results mix providers, so the section key keeps rows with equal labels from sharing an
  // ImGui id.
  ImGui::PushID(section.key.c_str());
  if (model_option_card(entry.label, subtitle, entry.tag, selected, tt().accent_text).clicked) {
    (void)choose_model_entry(panel, grok_model, section.key, entry.id);
  }
  ImGui::PopID();
}

// Returns true when the popup should close.
bool draw_model_menu(AgentPanel& panel, const PanelGui& gui, std::string& grok_model, float window_height) {
  // The header: "Models", and at the right end Manage and the list size.
  {
    // The label names the state a click leads to, not the present one.
    const std::string size_label = panel.model_list_tall ? "Compact" : "Tall";
    const std::string manage = glyph_text(kUserGear) + "  Manage";
    const float buttons = button_width(manage) + 8 + button_width(size_label);
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(tt().strong_text));
    text_before_control("Models", buttons);
    ImGui::PopStyleColor();
    // The click is only noted here and acted on after the second button, so the header is complete
    // in the frame that closes the popup.
    const bool open_manager = ImGui::SmallButton(manage.c_str());
    probe_last_item("Open the Account Manager");
    if (ImGui::IsItemHovered()) show_tooltip("Open the Account Manager");
    ImGui::SameLine(0, 8);
    if (ImGui::SmallButton(size_label.c_str())) panel.model_list_tall = !panel.model_list_tall;
    probe_last_item("Compact/Tall");
    if (ImGui::IsItemHovered()) show_tooltip("Expand or compact the model list");
    if (open_manager) {
      panel.account_manager_request = true;
      return true;
    }
  }

  repair_model_choices(panel, grok_model);
  // Both flags are tested because this runs in every frame the menu is drawn: a check that is
  // finished or under way is not started again.
  if (!panel.gh_checked && !panel.connections_checking) refresh_gh_cli_status(panel);
  const ModelConnections connections = model_connections(panel);
  // With nothing connected the menu ends here, before any provider move, list refresh or search
  // field.
  if (!connections.any()) {
    ImGui::TextUnformatted("No model connected");
    weak("Connect a subscription, add an API key, or add a local model.");
    if (ImGui::Button((glyph_text(kUserGear) + "  Open Account Manager").c_str())) {
      panel.account_manager_request = true;
      return true;
    }
    probe_last_item("Open Account Manager");
    return false;
  }
  (void)move_off_disconnected_provider(panel, connections);
  start_due_model_refreshes(panel, gui, connections);
  // Sections, current choice and tab are read after the repair and the provider move above; read
  // earlier, they could mark a model that has just been replaced. The current choice is a copy, so
  // a click on a row moves the mark in the next frame.
  const std::vector<ModelMenuSection> sections = model_menu_sections(panel, connections);
  const auto current = current_model_choice(panel, grok_model);
  const std::string tab = shown_model_tab(panel, sections, grok_model);

  ImGui::SetNextItemWidth(-1);
  const std::string hint = glyph_text(kMagnifier) + "  Search models\xE2\x80\xA6";
  char buffer[256] = {};
  // Refilled from the panel in each frame and cut to 255 bytes plus the zero byte. The panel's
  // text is replaced only when the field reports an edit.
  std::snprintf(buffer, sizeof buffer, "%s", panel.model_search.c_str());
  if (ImGui::InputTextWithHint("##model_search", hint.c_str(), buffer, sizeof buffer))
    panel.model_search = buffer;
  probe_last_item("##model_search");

  const std::vector<ModelSearchHit> hits = search_model_entries(sections, panel.model_search);
  // A search of nothing but blanks counts as no search, so the provider chips stay.
  const bool searching = !trim_unicode(panel.model_search).empty();
  // Points into sections, which is not changed for the rest of the call. It stays null if no
  // section has the tab's key.
  const ModelMenuSection* shown = nullptr;
  for (const ModelMenuSection& s : sections) {
    if (s.key == tab) shown = &s;
  }
  const std::size_t rows = searching ? hits.size() : (shown ? shown->models.size() : 0);
  const float height = model_list_height(rows, panel.model_list_tall, window_height);
  if (searching) {
    // EndChild follows whatever BeginChild returns, as ImGui requires. While searching, the chips,
    // the refresh row and the sign-in status are left out.
    ImGui::BeginChild("##model_hits", ImVec2(0, height), false);
    if (hits.empty()) weak("No models match.");
    for (const ModelSearchHit& h : hits) entry_row(panel, grok_model, *h.section, *h.entry, current, true);
    ImGui::EndChild();
    return false;
  }
  // The provider chips, wrapping.
  for (const ModelMenuSection& s : sections) {
    if (&s != &sections.front()) {
      // With an item spacing of 8 a chip is its name plus 34, and the gap before it adds 8, so 44
      // leaves 2 points to spare. If the sum passes the right edge, SameLine is skipped and the
      // chip starts a new line.
      const float w = ImGui::CalcTextSize(s.label.c_str()).x + 44;
      if (ImGui::GetItemRectMax().x + w < ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x)
        ImGui::SameLine();
    }
    // The section shown was picked above, so the rows follow this click in the next frame.
    if (provider_chip(s, s.key == tab)) panel.model_tab = s.key;
  }
  if (shown == nullptr) return false;
  const bool note = shown->subtitle && !shown->subtitle->empty();
  // The part after ## is not displayed; it gives the icon-only button its id.
  const std::string refresh = glyph_text(kRefresh) + "##refresh";
  const float refresh_w = shown->refresh_hint ? button_width(refresh) : 0.0f;
  if (note) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
    const std::string subtitle = ellipsize_middle(*shown->subtitle, 38);
    if (shown->refresh_hint)
      text_before_control(subtitle, refresh_w);
    else
      text_before(subtitle, row_end_x());
    ImGui::PopStyleColor();
  }
  if (shown->refresh_hint) {
    // Without a note nothing has taken up the left of the row, so the cursor is moved to put the
    // button at the right end.
    if (!note) ImGui::SetCursorScreenPos(ImVec2(control_start_x(refresh_w), ImGui::GetCursorScreenPos().y));
    if (ImGui::SmallButton(refresh.c_str())) {
      // Only the providers whose lists are fetched can be refreshed.
      if (shown->key == "grok") {
        // Cleared before the call, so that the refresh meets a list marked as not fetched.
        panel.grok_models_fetched = false;
        refresh_grok_models(panel, gui);
      } else if (shown->key == "copilot" && !panel.copilot_refreshing) {
        refresh_copilot_models(panel, gui);
      }
    }
    probe_last_item("refresh " + shown->key);
    // The hint is data, so it goes in as an argument and its percent signs stay plain text.
    if (ImGui::IsItemHovered()) show_tooltip("%s", shown->refresh_hint->c_str());
  }
  ImGui::BeginChild("##model_rows", ImVec2(0, height), false);
  if (shown->models.empty()) weak("No models \xE2\x80\x94 add some in Account Manager.");
  for (const ModelMenuEntry& e : shown->models) entry_row(panel, grok_model, *shown, e, current, false);
  ImGui::EndChild();
  if (panel.signin_status) {
    ImGui::Separator();
    weak(*panel.signin_status);
  }
  return false;
}

}  // namespace

// Called in each frame the popup is open, with the popup's window current. It does not close
// anything itself.
bool run_settings_popup(AgentPanel& panel, const PanelGui& gui, std::string& grok_model, PermissionMode& mode,
                        float window_height) {
  const bool effort_ok = effort_supported(panel, grok_model);
  auto menu = static_cast<RunSettingsMenu>(panel.run_settings_menu);
  // The stored tab may be Effort from a model that supported it; without this step the effort menu
  // would be drawn under a disabled tab.
  if (!effort_ok && menu == RunSettingsMenu::Effort) menu = RunSettingsMenu::Model;
  ImGui::TextUnformatted("Run settings");
  const std::string effort_value =
      effort_ok ? ellipsize_middle(summary_effort_value(panel, grok_model), 10) : "-";
  // Only the horizontal gap is narrowed, and it is restored after the tabs so that the menus keep
  // the usual spacing.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  // The value is cut to 14 characters here and by its drawn width inside the tab. A click changes
  // the menu drawn below in the same frame, while tabs already drawn change their colours in the
  // next.
  if (settings_tab("Model", ellipsize_middle(summary_model_value(panel, grok_model), 14),
                   menu == RunSettingsMenu::Model, true)) {
    menu = RunSettingsMenu::Model;
  }
  ImGui::SameLine();
  if (settings_tab("Effort", effort_value, menu == RunSettingsMenu::Effort, effort_ok))
    menu = RunSettingsMenu::Effort;
  ImGui::SameLine();
  if (settings_tab("Mode", std::string(permission_mode_entry(mode).short_label),
                   menu == RunSettingsMenu::Mode, true)) {
    menu = RunSettingsMenu::Mode;
  }
  ImGui::PopStyleVar();
  panel.run_settings_menu = static_cast<std::uint8_t>(menu);
  ImGui::Separator();
  bool close = false;
  switch (menu) {
    case RunSettingsMenu::Mode:
      draw_mode_menu(mode);
      break;
    case RunSettingsMenu::Effort:
      draw_effort_menu(panel);
      break;
    case RunSettingsMenu::Model:
      close = draw_model_menu(panel, gui, grok_model, window_height);
      break;
  }
  ImGui::Separator();
  const std::string done = glyph_text(kCheck) + "  Done";
  ImGui::SetCursorScreenPos(ImVec2(control_start_x(button_width(done)), ImGui::GetCursorScreenPos().y));
  // Only ever sets the flag, so a close asked for by the model menu is kept when Done is not
  // clicked.
  if (ImGui::Button(done.c_str())) close = true;
  probe_last_item("Done");
  if (ImGui::IsItemHovered()) show_tooltip("Keep these settings and close");
  return close;
}

}  // namespace mossvane
