#include "agent_panel/run_settings_popup.hpp"

#include <imgui.h>

#include <cstdio>

#include "agent_panel/connections.hpp"
#include "agent_panel/run_settings.hpp"
#include "base/utf8.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/picker_widgets.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kCheck = 0xE182;
constexpr char32_t kMagnifier = 0xE30C;
constexpr char32_t kRefresh = 0xE036;
constexpr char32_t kUserGear = 0xE434;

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
void pop_menu_text_style() { ImGui::PopStyleColor(2); }

bool summary_row(const char* name, const std::string& value, bool open, bool enabled) {
  if (!enabled) ImGui::BeginDisabled();
  const std::string label = std::string(name) + "##summary";
  const bool clicked = ImGui::Selectable(label.c_str(), open);
  probe_last_item(name);
  ImGui::SameLine(110);
  ImGui::TextUnformatted(value.c_str());
  if (!enabled) ImGui::EndDisabled();
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("Not available for this model");
  }
  return clicked && enabled;
}

void draw_mode_menu(PermissionMode& mode) {
  push_menu_text_style();
  ImGui::TextUnformatted("What can the agent do?");
  for (const PermissionModeEntry& e : permission_mode_entries()) {
    const std::string icon = e.mode == mode ? glyph_text(kCheck) : std::string("  ");
    if (icon_menu_button(icon, e.label, std::string(e.hint)).clicked) mode = e.mode;
  }
  pop_menu_text_style();
}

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
  const bool selected = current.first == section.key && current.second == entry.id;
  const std::string subtitle = show_section ? section.label : std::string();
  ImGui::PushID(section.key.c_str());
  if (picker_row(entry.label, subtitle, entry.tag, selected, widget_colours().accent).clicked) {
    (void)choose_model_entry(panel, grok_model, section.key, entry.id);
  }
  ImGui::PopID();
}

// Returns true when the popup should close.
bool draw_model_menu(AgentPanel& panel, const PanelGui& gui, std::string& grok_model, float window_height) {
  const std::string size_label = panel.model_list_tall ? "Compact" : "Tall";
  if (ImGui::SmallButton(size_label.c_str())) panel.model_list_tall = !panel.model_list_tall;
  probe_last_item("Compact/Tall");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Expand or compact the model list");
  ImGui::SameLine();
  if (ImGui::SmallButton((glyph_text(kUserGear) + "##open_am").c_str())) {
    panel.account_manager_request = true;
    return true;
  }
  probe_last_item("Open the Account Manager");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open the Account Manager");

  repair_model_choices(panel, grok_model);
  if (!panel.gh_checked && !panel.connections_checking) refresh_gh_cli_status(panel);
  const ModelConnections connections = model_connections(panel);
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
  const std::vector<ModelMenuSection> sections = model_menu_sections(panel, connections);
  const auto current = current_model_choice(panel, grok_model);
  const std::string tab = shown_model_tab(panel, sections, grok_model);

  ImGui::SetNextItemWidth(-1);
  const std::string hint = glyph_text(kMagnifier) + "  Search models\xE2\x80\xA6";
  char buffer[256] = {};
  std::snprintf(buffer, sizeof buffer, "%s", panel.model_search.c_str());
  if (ImGui::InputTextWithHint("##model_search", hint.c_str(), buffer, sizeof buffer))
    panel.model_search = buffer;
  probe_last_item("##model_search");

  const std::vector<SearchHit> hits = search_model_entries(sections, panel.model_search);
  const bool searching = !trim_unicode(panel.model_search).empty();
  const ModelMenuSection* shown = nullptr;
  for (const ModelMenuSection& s : sections) {
    if (s.key == tab) shown = &s;
  }
  const std::size_t rows = searching ? hits.size() : (shown ? shown->models.size() : 0);
  const float height = model_list_height(rows, panel.model_list_tall, window_height);
  if (searching) {
    ImGui::BeginChild("##model_hits", ImVec2(0, height), false);
    if (hits.empty()) weak("No models match.");
    for (const SearchHit& h : hits) entry_row(panel, grok_model, *h.section, *h.entry, current, true);
    ImGui::EndChild();
    return false;
  }
  for (const ModelMenuSection& s : sections) {
    if (&s != &sections.front()) ImGui::SameLine();
    if (ImGui::Selectable(s.label.c_str(), s.key == tab, 0, ImGui::CalcTextSize(s.label.c_str())))
      panel.model_tab = s.key;
    probe_last_item("tab " + s.label);
  }
  if (shown == nullptr) return false;
  if (shown->subtitle) weak(*shown->subtitle);
  if (shown->refresh_hint) {
    ImGui::SameLine();
    if (ImGui::SmallButton((glyph_text(kRefresh) + "##refresh").c_str())) {
      if (shown->key == "grok") {
        panel.grok_models_fetched = false;
        refresh_grok_models(panel, gui);
      } else if (!panel.copilot_refreshing) {
        refresh_copilot_models(panel, gui);
      }
    }
    probe_last_item("refresh " + shown->key);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown->refresh_hint->c_str());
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

bool run_settings_popup(AgentPanel& panel, const PanelGui& gui, std::string& grok_model, PermissionMode& mode,
                        float window_height) {
  const bool effort_ok = effort_supported(panel, grok_model);
  auto menu = static_cast<RunSettingsMenu>(panel.run_settings_menu);
  if (!effort_ok && menu == RunSettingsMenu::Effort) menu = RunSettingsMenu::Model;
  ImGui::TextUnformatted("Run settings");
  const std::string effort_value = summary_effort_value(panel, grok_model);
  if (summary_row("Model", summary_model_value(panel, grok_model), menu == RunSettingsMenu::Model, true)) {
    menu = RunSettingsMenu::Model;
  }
  if (summary_row("Effort", effort_value, menu == RunSettingsMenu::Effort, effort_ok))
    menu = RunSettingsMenu::Effort;
  if (summary_row("Mode", std::string(permission_mode_entry(mode).short_label), menu == RunSettingsMenu::Mode,
                  true)) {
    menu = RunSettingsMenu::Mode;
  }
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
  if (ImGui::Button("Done")) close = true;
  probe_last_item("Done");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Keep these settings and close");
  return close;
}

}  // namespace mossvane
