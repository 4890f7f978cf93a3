/*
 * Draws the agent roster and its modal dialogs from AgentsTabState and gathers what the user asks
 * for into a single optional action. show_agents_tab owns that optional and hands it by reference
 * to the header, the roster rows and the dialog bodies, so a later write in a frame replaces an
 * earlier one. Form fields, combo choices, the reset question and Reload write straight into the
 * state instead. The action is applied after all drawing, so the list indices it carries still
 * match the rows that were drawn. Each dialog goes through agents_modal whether it is open or not,
 * because closing happens there too.
 */
#include "hub/agents_tab_view.hpp"

#include <imgui.h>

#include <set>
#include <string>

#include <fmt/format.h>

#include "base/perf.hpp"
#include "hub/hub_fields.hpp"
#include "widgets/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace aa = agents_action;

namespace {

// ImGui hashes popup names with the current window's ID stack, so a dialog must be opened, queried
// and begun from the same place in the window tree.
constexpr const char* kEditorId = "agent_editor";
constexpr const char* kDiscardId = "agent_editor_discard_confirm";
constexpr const char* kClassManagerId = "agent_class_manager";
// Indexed by form_class, from 0 for architect to 4 for scout, so the order here is part of the
// form's meaning.
constexpr const char* kClassWords[] = {"architect", "engineer", "scribe", "auditor", "scout"};
// The order in which the editor's combo offers the postures; the form stores the enum's number,
// not the position in this list.
constexpr ToolPosture kPostures[] = {ToolPosture::Full, ToolPosture::ReadWeb, ToolPosture::DocsOnly,
                                     ToolPosture::ReadOnly};
const ImVec4 kAgentsRed(1.0f, 0.42f, 0.42f, 1.0f);

// The probe call has to follow the button at once, since it records whichever item was submitted
// last. The label may carry a "##" suffix that ImGui hides, while the probe name is given
// separately and can name the agent concerned.
bool probed_button(const std::string& label, const std::string& probe) {
  const bool clicked = ImGui::Button(label.c_str());
  probe_last_item(probe);
  return clicked;
}

// The false turns key repeat off, so holding Escape counts as one press and cannot dismiss a
// second dialog after the first.
bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

// Tests against the current window's rectangle, so it only makes sense between that window's begin
// and end. The last argument turns off clipping to the window's visible part, leaving the plain
// rectangle to decide.
bool clicked_outside_window() {
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  return ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
         !ImGui::IsMouseHoveringRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
}

// A centred toolkit modal shown while `open`; when it is no longer wanted
// it is begun once more to close it, so no stale modal keeps blocking the
// window. `body` returns true when the modal was dismissed (Escape or a
// click outside); the result says so.
template <class Body>
bool agents_modal(const char* id, bool open, float width, Body body) {
  if (!open) {
    // CloseCurrentPopup acts on the popup being drawn, which is why the modal has to be begun
    // again before it can be closed. Closing it also closes popups stacked above it, so ending the
    // editor takes its discard confirmation along.
    if (ImGui::IsPopupOpen(id) && ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return false;
  }
  // Opening only when not yet open keeps this from reopening the popup each frame, which would
  // reset its state.
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Equal minimum and maximum fix the width, while the height follows the content up to the height
  // of the viewport.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, vp->Size.y));
  bool dismissed = false;
  // EndPopup belongs only to a begin that returned true; when it returns false the body is skipped
  // and nothing counts as dismissed.
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
    dismissed = body();
    ImGui::EndPopup();
  }
  return dismissed;
}

void header(AgentsTabState& s, std::optional<AgentsTabAction>& action) {
  ImGui::TextUnformatted(fmt::format("{} agents", s.roster.size()).c_str());
  probe_last_item("Agents count");
  ImGui::SameLine();
  // Clears the remembered root rather than loading here. ensure_agents_tab_loaded has already run
  // in this frame, so it meets the empty value on the next one.
  if (probed_button("Reload##agents", "Reload agents")) s.load_root.reset();
  ImGui::SameLine();
  if (probed_button("New agent", "New agent")) action = aa::NewAgent{};
  ImGui::SameLine();
  if (probed_button("Reset team", "Reset team")) s.reset_confirm_open = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Replace the roster with the built-in default team");
  // Checked after the button, so the question appears in the same frame as the click. Nothing is
  // reset until the second button puts ResetTeam into the action.
  if (s.reset_confirm_open) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(rgb(0xd8, 0xa2, 0x00)));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(
        "Replace the entire roster with the default team? Custom agents and run history are lost (avatars "
        "stay).");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (probed_button("Reset##team_confirm", "Confirm reset team")) {
      action = aa::ResetTeam{};
      s.reset_confirm_open = false;
    }
    ImGui::SameLine();
    if (probed_button("Cancel##team_confirm", "Cancel reset team")) s.reset_confirm_open = false;
  }
}

void roster_rows(AgentsTabState& s, std::optional<AgentsTabAction>& action) {
  ImGui::TextUnformatted("Class defaults");
  ImGui::SameLine();
  if (probed_button("Manage classes", "Manage classes")) action = aa::OpenClasses{};
  hub_weak_label("Workspace defaults for routing, colors, icons, and permissions.");
  ImGui::Dummy(ImVec2(0, 6));
  if (s.roster.empty()) {
    ImGui::TextUnformatted("No agents yet.");
    hub_weak_label(
        "Create a persona to staff this project \xE2\x80\x94 classes shape tools and default tone (Lead, "
        "Engineer, Scout, \xE2\x80\xA6).");
    if (ImGui::Button("+  New agent", ImVec2(-1.0f, 26.0f))) action = aa::NewAgent{};
    probe_last_item("+  New agent");
  }
  for (std::size_t i = 0; i < s.roster.size(); ++i) {
    // The reference and the index i stay valid through the frame because the rows only record
    // actions and leave the roster alone.
    const Agent& a = s.roster[i];
    // Every card repeats labels such as "Edit" and "Delete"; the agent's id on the ID stack keeps
    // their widgets apart.
    ImGui::PushID(a.id.c_str());
    // A colour that does not parse falls back to mid grey, 0xa0 in each channel.
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(parse_hex_color(a.color).value_or(rgb(0xa0, 0xa0, 0xa0))));
    ImGui::TextUnformatted(std::string(sigil_glyph(a.sigil, a.agent_class)).c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextUnformatted(a.display_name.c_str());
    probe_last_item("Agent card " + a.display_name);
    hub_weak_label(fmt::format("{} \xC2\xB7 {} runs", to_string(a.agent_class), a.runs));
    // An empty pending_delete equals no id, so cards normally show their usual buttons. The card
    // being asked about swaps them for the confirmation, whose action carries the id rather than
    // an index.
    if (s.pending_delete == a.id) {
      ImGui::PushStyleColor(ImGuiCol_Text, kAgentsRed);
      ImGui::TextUnformatted(fmt::format("Delete {}?", a.display_name).c_str());
      ImGui::PopStyleColor();
      if (probed_button("Delete##confirm", "Confirm delete " + a.display_name))
        action = aa::DeleteAgent{a.id};
      ImGui::SameLine();
      if (probed_button("Cancel##confirm", "Cancel delete " + a.display_name)) action = aa::CancelDelete{};
    } else {
      if (probed_button("Edit", "Edit " + a.display_name)) action = aa::EditAgent{i};
      ImGui::SameLine();
      if (probed_button("Delete", "Delete " + a.display_name)) action = aa::AskDelete{i};
      ImGui::SameLine();
      if (probed_button("Save to global", "Save to global " + a.display_name)) action = aa::SavePersona{i};
    }
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PopID();
  }
  // Premade specialists are matched to the roster by display name alone, so renaming an agent
  // makes its premade original available again.
  std::set<std::string> names;
  for (const Agent& a : s.roster) names.insert(a.display_name);
  const std::vector<Agent> premade = premade_specialists();
  bool any = false;
  // Decides whether at least one specialist is left to offer, so that the header is not drawn
  // above an empty list.
  for (const Agent& p : premade) any = any || !names.count(p.display_name);
  if (any) {
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::CollapsingHeader("Premade specialists")) {
      for (std::size_t i = 0; i < premade.size(); ++i) {
        // Skipped entries still count in i, because the action indexes the full premade list. If
        // entry 0 is already in the roster, the first row shown is entry 1 and sends
        // AddPremade{1}.
        if (names.count(premade[i].display_name)) continue;
        ImGui::PushID(static_cast<int>(i));
        ImGui::TextUnformatted(
            fmt::format("{} ({})", premade[i].display_name, to_string(premade[i].agent_class)).c_str());
        ImGui::SameLine();
        if (probed_button("Add", "Add premade " + premade[i].display_name)) action = aa::AddPremade{i};
        ImGui::PopID();
      }
    }
  }
  if (!s.personas.empty()) {
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::CollapsingHeader("Global personas")) {
      for (std::size_t i = 0; i < s.personas.size(); ++i) {
        // The offset gives persona rows their own number range: persona 0 pushes 1000, while
        // premade row 0 pushes 0.
        ImGui::PushID(static_cast<int>(i + 1000));
        ImGui::TextUnformatted(
            fmt::format("{} ({})", s.personas[i].display_name, to_string(s.personas[i].agent_class)).c_str());
        ImGui::SameLine();
        if (probed_button("Add here", "Add persona " + s.personas[i].display_name))
          action = aa::AddPersona{i};
        ImGui::PopID();
      }
    }
  }
}

void editor_body(AgentsTabState& s, const std::vector<std::string>& models,
                 std::optional<AgentsTabAction>& action) {
  ImGui::TextUnformatted(s.editing_id ? "Edit agent" : "New agent");
  probe_last_item("Agent editor title");
  ImGui::Separator();
  // The status line of the tab itself is hidden while this dialog is open, so the message is shown
  // here.
  if (s.status) {
    ImGui::PushStyleColor(ImGuiCol_Text, kAgentsRed);
    ImGui::TextUnformatted(s.status->c_str());
    ImGui::PopStyleColor();
  }
  hub_text_field("##agent_name", "Display name", s.form_name);
  ImGui::SetNextItemWidth(-1.0f);
  // The clamp guards the array lookup: a stored 7 previews as entry 4, "scout". The stored value
  // is not changed until a row is picked.
  if (ImGui::BeginCombo("##agent_class", kClassWords[std::min<std::uint8_t>(s.form_class, 4)])) {
    for (std::uint8_t c = 0; c < 5; ++c) {
      if (ImGui::Selectable(kClassWords[c], s.form_class == c)) s.form_class = c;
    }
    ImGui::EndCombo();
  }
  hub_text_box("##agent_expertise", s.form_expertise, -1.0f, 60.0f);
  ImGui::SetNextItemWidth(-1.0f);
  // An empty form_model stands for the default model. A stored name absent from the list still
  // shows as the preview, with no row marked, and is kept until another is chosen.
  if (ImGui::BeginCombo("##agent_model", s.form_model.empty() ? "Default model" : s.form_model.c_str())) {
    if (ImGui::Selectable("Default model", s.form_model.empty())) s.form_model.clear();
    for (const std::string& m : models) {
      if (ImGui::Selectable(m.c_str(), s.form_model == m)) s.form_model = m;
    }
    ImGui::EndCombo();
  }
  // Built before the combo, so a choice made in this frame appears in the text on the next. The
  // suffix tells an inherited posture from an override that happens to have the same value.
  const std::string posture = fmt::format("Tools: {}{}", posture_message_form(effective_form_posture(s)),
                                          s.form_posture == kNoPostureOverride ? " (class default)" : "");
  ImGui::SetNextItemWidth(-1.0f);
  if (ImGui::BeginCombo("##agent_posture", posture.c_str())) {
    if (ImGui::Selectable("Class default", s.form_posture == kNoPostureOverride))
      s.form_posture = kNoPostureOverride;
    for (ToolPosture p : kPostures) {
      const auto value = static_cast<std::uint8_t>(p);
      if (ImGui::Selectable(std::string(posture_message_form(p)).c_str(), s.form_posture == value))
        s.form_posture = value;
    }
    ImGui::EndCombo();
  }
  probe_last_item(posture);
  if (s.editing_id && s.form_extra.has_icon) {
    if (probed_button("Remove icon", "Remove icon")) action = aa::RemoveIcon{};
  }
  ImGui::Separator();
  // While a job is busy all three buttons are disabled, Close included.
  ImGui::BeginDisabled(s.busy);
  if (probed_button("Save", "Save agent")) action = aa::SaveAgent{};
  ImGui::SameLine();
  if (probed_button("Save & close", "Save and close agent")) action = aa::SaveAndClose{};
  ImGui::SameLine();
  if (probed_button("Close", "Close agent editor")) action = aa::RequestClose{};
  ImGui::EndDisabled();
}

void class_manager_body(AgentsTabState& s, std::optional<AgentsTabAction>& action) {
  ImGui::TextUnformatted("Class defaults");
  ImGui::Separator();
  if (s.status) {
    ImGui::PushStyleColor(ImGuiCol_Text, kAgentsRed);
    ImGui::TextUnformatted(s.status->c_str());
    ImGui::PopStyleColor();
  }
  for (std::size_t i = 0; i < s.classes.size(); ++i) {
    const AgentClassConfig& c = s.classes[i];
    // The index after "##" keeps rows apart even when two classes share name, slug and posture.
    if (ImGui::Selectable(fmt::format("{}  \xC2\xB7 {} \xC2\xB7 {}##class{}", c.display_name, c.slug,
                                      posture_message_form(c.tool_posture), i)
                              .c_str(),
                          s.selected_class == i)) {
      action = aa::SelectClass{i};
    }
    probe_last_item("Class row " + c.slug);
  }
  // One bounds check covers both an empty list and a stale selection. A click above is applied
  // after drawing, so these fields show the previous class until the next frame.
  if (s.selected_class < s.classes.size()) {
    // A reference into the state, so typing edits the loaded class at once; Save class defaults is
    // a separate action.
    AgentClassConfig& c = s.classes[s.selected_class];
    ImGui::Separator();
    hub_text_field("##class_name", "Display name", c.display_name);
    hub_text_field("##class_color", "#5ad1e6", c.color);
    hub_text_box("##class_expertise", c.default_expertise, -1.0f, 60.0f);
  } else {
    ImGui::TextUnformatted("No class defaults loaded.");
  }
  ImGui::Separator();
  ImGui::BeginDisabled(s.busy);
  if (probed_button("Save class defaults", "Save class defaults")) action = aa::SaveClasses{};
  ImGui::SameLine();
  if (probed_button("Reset to built-ins", "Reset to built-ins")) action = aa::ResetClasses{};
  ImGui::SameLine();
  if (probed_button("Close##classes", "Close class defaults")) action = aa::CloseClasses{};
  ImGui::EndDisabled();
}

}  // namespace

void show_agents_tab(AgentsTabState& s, const AgentsTabJobs& jobs, const std::optional<fs::path>& root,
                     const std::vector<std::string>& model_choices) {
  const PerfSpan span("agents.ui");
  // Without a folder nothing is loaded and no action can be applied, which makes the later uses of
  // *root valid.
  if (!root) {
    ImGui::TextUnformatted("No folder open.");
    return;
  }
  ensure_agents_tab_loaded(s, jobs, *root);
  std::optional<AgentsTabAction> action;
  header(s, action);
  if (s.status && !s.editor_open && !s.class_manager_open) {
    ImGui::PushStyleColor(ImGuiCol_Text, kAgentsRed);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(s.status->c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    probe_last_item("Agents status");
  }
  ImGui::Separator();
  ImGui::BeginChild("##agent_roster", ImVec2(0, 0), false);
  roster_rows(s, action);
  ImGui::EndChild();

  // The confirmation is begun inside the editor's body so that ImGui stacks it above the editor;
  // opened from the tab's level it would replace the editor instead.
  const bool editor_dismissed = agents_modal(kEditorId, s.editor_open, 460.0f, [&] {
    editor_body(s, model_choices, action);
    // The discard confirmation sits on top of the editor; while it is
    // shown, Escape and outside clicks belong to it.
    const bool discard_dismissed = agents_modal(kDiscardId, s.discard_confirm_open, 360.0f, [&] {
      ImGui::TextUnformatted("Discard your changes to this agent?");
      if (probed_button("Discard", "Discard edits")) action = aa::DiscardEdits{};
      ImGui::SameLine();
      if (probed_button("Save & close##discard", "Save and close from discard")) action = aa::SaveAndClose{};
      ImGui::SameLine();
      if (probed_button("Keep editing", "Keep editing")) action = aa::KeepEditing{};
      return escape_pressed() || clicked_outside_window();
    });
    if (discard_dismissed) action = aa::KeepEditing{};
    // discard_confirm_open keeps its value until the action is applied, so the Escape that
    // dismisses the confirmation is not also taken as a request to close the editor.
    return !s.discard_confirm_open && escape_pressed();
  });
  if (editor_dismissed) action = aa::RequestClose{};
  // Only Escape dismisses this dialog; a click outside leaves it open.
  const bool classes_dismissed = agents_modal(kClassManagerId, s.class_manager_open, 560.0f, [&] {
    class_manager_body(s, action);
    return escape_pressed();
  });
  if (classes_dismissed) action = aa::CloseClasses{};
  // Runs after every popup and child has ended, so changing the lists or the open flags cannot
  // disturb widgets still being drawn.
  if (action) apply_agents_tab_action(s, jobs, *root, *action);
}

}  // namespace mossvane
