/*
 * Draws the modal window in which the class defaults are edited: a list of slots on the left, the
 * fields of the selected slot on the right, and Save, reset and Cancel below. The fields write
 * straight into the configs held by the tab state, so the row, the sigil and the Save check follow
 * an edit without a copy in between. Selecting, saving, resetting and closing are instead recorded
 * as an action for the caller to carry out. The state's open flag decides whether the popup
 * exists, and ImGui's own popup state is made to follow it.
 */
#include <imgui.h>

#include <algorithm>
#include <string>

#include "agents_tab/agents_tab_view.hpp"
#include "base/utf8.hpp"
#include "widgets/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace aa = agents_action;

namespace {

constexpr const char* kClassManagerModalId = "agent_class_manager";
constexpr Rgba kClassErrorRed = rgb(0xff, 0x6b, 0x6b);
constexpr Rgba kHexWarnAmber = rgb(0xff, 0xb4, 0x54);
// The order here is the order of the entries in the Permissions combo.
constexpr ToolPosture kClassPostures[] = {ToolPosture::Full, ToolPosture::ReadWeb, ToolPosture::DocsOnly,
                                          ToolPosture::ReadOnly};

// The slot index in the state's list doubles as the index into kAgentClasses. A slot past its end
// falls back to Engineer, so a longer list never reads out of bounds.
AgentClass class_at(std::size_t i) { return i < kAgentClasses.size() ? kAgentClasses[i] : AgentClass::Engineer; }

// The text goes through "%s", so a percent sign in it is not taken as a format. The probe must
// come last, since it names the item just drawn.
void class_weak(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
}

void sigil_disc(ImVec2 centre, float radius, float glyph_size, const AgentClassConfig& config, AgentClass c) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddCircleFilled(centre, radius, im_colour(agent_colour_or_grey(config.color)));
  paint_text_centred(dl, nullptr, glyph_size, centre, IM_COL32_WHITE, sigil_glyph(config.sigil, c));
}

// One invisible button of the row's full width takes the input, and everything visible is painted
// over its rectangle through the draw list, which leaves the layout cursor alone.
void class_row(const AgentClassConfig& config, std::size_t i, bool selected,
               std::optional<AgentsTabAction>& action) {
  const ChromeColours& c = widget_colours();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // ImGui does not accept an invisible button of zero width, so the row keeps at least one pixel.
  const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  // Each row uses the same button label; the slot index keeps their IDs apart.
  ImGui::PushID(static_cast<int>(i));
  const bool clicked = ImGui::InvisibleButton("##class_row", ImVec2(w, 42));
  const bool hovered = ImGui::IsItemHovered();
  probe_last_item("Class row " + config.slug + (selected ? " (on)" : ""));
  ImGui::PopID();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 bottom(top.x + w, top.y + 42);
  if (selected) {
    dl.AddRectFilled(top, bottom, im_colour(scale_color(c.accent, 0.22f)), 5.0f);
    dl.AddRect(top, bottom, im_colour(agent_colour_or_grey(config.color)), 5.0f, 0, 1.3f);
  } else if (hovered) {
    dl.AddRectFilled(top, bottom, im_colour(scale_color(c.accent, 0.12f)), 5.0f);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  // The centre is half of the 42 pixel row height in from the left and the top, and the texts
  // start at 42, clear of the disc, which ends at 21 + 13 = 34.
  sigil_disc(ImVec2(top.x + 21, top.y + 21), 13.0f, 14.0f, config, class_at(i));
  // The clip rectangle cuts a long name 6 pixels before the row's right edge instead of letting it
  // run out of the list.
  const ImVec4 name_clip(top.x + 42, top.y + 7, bottom.x - 6, top.y + 23);
  dl.AddText(nullptr, 0.0f, ImVec2(name_clip.x, name_clip.y), im_colour(c.strong_text), config.display_name.c_str(),
             nullptr, 0.0f, &name_clip);
  const std::string line = config.slug + " \xC2\xB7 " + std::string(posture_label(config.tool_posture));
  const ImVec4 line_clip(top.x + 42, top.y + 24, bottom.x - 6, top.y + 38);
  dl.AddText(nullptr, 0.0f, ImVec2(line_clip.x, line_clip.y), im_colour(c.weak_text), line.c_str(), nullptr, 0.0f,
             &line_clip);
  if (clicked) action = aa::SelectClassSlot{i};
}

// Edits the passed config in place, with no Apply step. The slot is needed only to find the class
// for the sigil's glyph.
void edit_pane(AgentClassConfig& config, std::size_t slot) {
  const ChromeColours& c = widget_colours();
  const AgentClass agent_class = class_at(slot);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  sigil_disc(ImVec2(at.x + 19, at.y + 19), 18.0f, 20.0f, config, agent_class);
  ImGui::Dummy(ImVec2(38, 38));
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::TextUnformatted(("Edit " + config.slug).c_str());
  probe_last_item("Edit " + config.slug);
  class_weak("Changes apply to future agent class defaults and agents without overrides.");
  ImGui::EndGroup();
  ImGui::Separator();
  ImGui::TextUnformatted("Identity");
  ImGui::SetNextItemWidth(-1.0f);
  // ImGui types directly into the string's own storage. The size passed is the capacity plus one
  // for the terminating zero, and the resize callback gets the string itself so that it can grow
  // when the text no longer fits.
  ImGui::InputTextWithHint("##class_name", "Display name", config.display_name.data(),
                           config.display_name.capacity() + 1, ImGuiInputTextFlags_CallbackResize, resize_string,
                           &config.display_name);
  probe_last_item("Class name");

  ImGui::BeginGroup();
  ImGui::TextUnformatted("Color");
  // While the HEX text is unreadable the swatch starts from the fallback colour. The text itself
  // stays as typed until the swatch is really changed.
  const Rgba shown = agent_colour_or_grey(config.color);
  float rgb_f[3] = {shown.r / 255.0f, shown.g / 255.0f, shown.b / 255.0f};
  if (ImGui::ColorEdit3("##class_colour", rgb_f, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
    // Rounding rather than truncating brings an untouched channel back unchanged: 0x5a is 90, goes
    // in as 90 / 255 = 0.353 and comes out as 90, even if the float product lands just under it.
    config.color = format_hex_color(rgb(static_cast<std::uint8_t>(std::lround(rgb_f[0] * 255)),
                                        static_cast<std::uint8_t>(std::lround(rgb_f[1] * 255)),
                                        static_cast<std::uint8_t>(std::lround(rgb_f[2] * 255))));
  }
  if (ImGui::IsItemHovered()) show_tooltip("Click to edit color");
  ImGui::EndGroup();
  ImGui::SameLine(0, 16);
  ImGui::BeginGroup();
  ImGui::TextUnformatted("HEX");
  ImGui::SetNextItemWidth(96);
  if (ImGui::InputTextWithHint("##class_hex", "#5ad1e6", config.color.data(), config.color.capacity() + 1,
                               ImGuiInputTextFlags_CallbackResize, resize_string, &config.color)) {
    // Runs only on a frame in which the field was edited. An incomplete value stays in the config,
    // where it brings up the warning below and holds Save back.
    config.color = normalize_hex_field(config.color);
  }
  probe_last_item("HEX " + config.color);
  if (!parse_hex_color(config.color)) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kHexWarnAmber));
    ImGui::TextUnformatted("Use #RRGGBB");
    ImGui::PopStyleColor();
    probe_last_item("Use #RRGGBB");
  }
  ImGui::EndGroup();
  ImGui::SameLine(0, 16);
  ImGui::BeginGroup();
  ImGui::TextUnformatted("Permissions");
  ImGui::SetNextItemWidth(140);
  const std::string combo_id = "##class-default-posture-" + config.slug;
  if (ImGui::BeginCombo(combo_id.c_str(), std::string(posture_label(config.tool_posture)).c_str())) {
    for (ToolPosture p : kClassPostures) {
      if (ImGui::Selectable(std::string(posture_label(p)).c_str(), config.tool_posture == p)) config.tool_posture = p;
    }
    ImGui::EndCombo();
  }
  ImGui::EndGroup();

  ImGui::Separator();
  ImGui::TextUnformatted("Sigil");
  class_weak("Pick a Phosphor icon; these render reliably in Mossvane instead of tofu boxes.");
  const std::string grid_id = "class_sigil_grid_" + config.slug;
  ImGui::PushID(grid_id.c_str());
  // Trimmed, so a stored sigil with spaces around it still marks its button. One that is not in
  // the set marks none.
  const std::string trimmed(trim_unicode(config.sigil));
  for (std::size_t g = 0; g < kSigilSet.size(); ++g) {
    const SigilChoice& choice = kSigilSet[g];
    // Seven buttons to a row: indices 0, 7 and 14 skip SameLine and so begin a new line.
    if (g % 7 != 0) ImGui::SameLine();
    const bool on = trimmed == choice.glyph;
    ImGui::PushID(static_cast<int>(g));
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, im_colour(c.selection_fill));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(on ? agent_colour_or_grey(config.color) : c.text));
    const bool clicked = ImGui::Button(std::string(choice.glyph).c_str(), ImVec2(42, 36));
    // The count must match the pushes above: two for the marked button, one otherwise. A click
    // cannot upset it, because the mark was settled before the button was drawn and moves only on
    // the next frame.
    ImGui::PopStyleColor(on ? 2 : 1);
    probe_last_item("Sigil " + std::string(choice.label) + (on ? " (on)" : ""));
    if (ImGui::IsItemHovered()) {
      show_tooltip("%s", std::string(choice.label).c_str());
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (clicked) config.sigil = std::string(choice.glyph);
    ImGui::PopID();
  }
  ImGui::PopID();
  ImGui::Separator();
  ImGui::TextUnformatted("Routing expertise");
  // Four lines of text plus the frame's padding above and below, so the box follows the font size.
  const float h = ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2;
  ImGui::InputTextMultiline("##class_expertise", config.default_expertise.data(),
                            config.default_expertise.capacity() + 1, ImVec2(-1.0f, h),
                            ImGuiInputTextFlags_CallbackResize, resize_string, &config.default_expertise);
  probe_last_item("Class expertise");
  // The hint is painted where the first line of text would begin and is not part of the value; a
  // single space is enough to remove it.
  if (config.default_expertise.empty()) {
    const ImVec2 hint_at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                         ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
    ImGui::GetWindowDrawList()->AddText(hint_at, im_colour(c.weak_text), "Default expertise used by prompts and routing");
  }
}

}  // namespace

void show_class_manager(AgentsTabState& s, std::optional<AgentsTabAction>& action) {
  const char* id = kClassManagerModalId;
  if (!s.class_manager_open) {
    // CloseCurrentPopup acts on the popup being drawn, so the modal is begun once more just to
    // close it after the flag was cleared.
    if (ImGui::IsPopupOpen(id) && ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return;
  }
  // While the flag is set, a popup that ImGui closed by itself is opened again on the next frame;
  // closing for good goes through the flag.
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Centred only when it appears, so it is not pulled back to the centre on later frames.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(680, 0), ImVec2(760, vp->Size.y));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
  // EndPopup belongs only to a begin that returned true, but the style variable was pushed before
  // it and must be popped on both ways out.
  if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::PopStyleVar();
    return;
  }
  const ChromeColours& c = widget_colours();
  // Header.
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 centre(at.x + 6 + 21, at.y + 6 + 21);
    dl.AddCircleFilled(centre, 19.0f, im_colour(scale_color(c.accent, 0.55f)));
    paint_text_centred(dl, nullptr, 21.0f, centre, im_colour(c.text), glyph_text(0xE68E));
    ImGui::SetCursorScreenPos(ImVec2(at.x + 6, at.y + 6));
    ImGui::Dummy(ImVec2(42, 42));
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.2f);
    ImGui::TextUnformatted("Class defaults");
    // The font scale belongs to the window and would otherwise enlarge everything drawn after the
    // title.
    ImGui::SetWindowFontScale(1.0f);
    probe_last_item("Class defaults title");
    ImGui::TextUnformatted(
        "Create the default profile for each agent class: name, icon, color, permissions, and routing expertise.");
    ImGui::EndGroup();
    ImGui::SameLine();
    if (ImGui::Button("Close##classes")) action = aa::CloseClassManager{};
    probe_last_item("Close class defaults");
    ImGui::SameLine();
    if (close_cross_button().clicked) action = aa::CloseClassManager{};
  }
  if (s.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kClassErrorRed));
    ImGui::TextWrapped("%s", s.error->c_str());
    ImGui::PopStyleColor();
  }
  ImGui::BeginChild("##class_slots", ImVec2(210, 420), true);
  ImGui::TextUnformatted("Classes");
  class_weak("Pick a slot to edit its defaults.");
  ImGui::Dummy(ImVec2(0, 4));
  // A click here only records the new slot, so the pane on the right still shows the old one in
  // this frame.
  for (std::size_t i = 0; i < s.classes.size(); ++i) class_row(s.classes[i], i, i == s.selected_class_slot, action);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##class_edit", ImVec2(0, 420), true);
  // Also covers an empty list: with slot 0 and no classes, 0 < 0 is false and the message is shown
  // instead of an index out of range.
  if (s.selected_class_slot < s.classes.size()) {
    edit_pane(s.classes[s.selected_class_slot], s.selected_class_slot);
  } else {
    ImGui::TextUnformatted("No class defaults loaded.");
  }
  ImGui::EndChild();
  ImGui::Separator();
  // Checked after the edit pane, so an edit made in this frame already counts. All classes are
  // tested, not just the selected one: a "#5A" left in one slot blocks Save while another is
  // shown.
  const bool savable = class_defaults_savable(s.classes) && !s.busy;
  ImGui::BeginDisabled(!savable);
  if (ImGui::Button("Save class defaults")) action = aa::SaveClassDefaults{};
  hand_cursor_when_hovered();
  ImGui::EndDisabled();
  probe_last_item(savable ? "Save class defaults enabled" : "Save class defaults disabled");
  ImGui::SameLine();
  // Stands outside the disabled span, so it can still be used when a class is invalid.
  if (ImGui::Button("Reset to built-ins")) action = aa::ResetClassesToBuiltins{};
  probe_last_item("Reset to built-ins");
  // The reason Save is off gives way to Cancel at the row's right end.
  const float cancel_w = button_width("Cancel##classes");
  ImGui::SameLine();
  // Tests the classes alone, so when Save is off merely because a job is running, no reason is
  // shown.
  if (!class_defaults_savable(s.classes)) {
    text_before_control("Every class needs a name and valid #RRGGBB color.", cancel_w);
    probe_last_item("Every class needs a name and valid #RRGGBB color.");
  } else {
    // With no reason to show, the cursor is moved by hand to keep Cancel at the right end.
    ImGui::SetCursorScreenPos(ImVec2(control_start_x(cancel_w), ImGui::GetCursorScreenPos().y));
  }
  if (ImGui::Button("Cancel##classes")) action = aa::CloseClassManager{};
  probe_last_item("Cancel class defaults");
  ImGui::EndPopup();
  ImGui::PopStyleVar();
}

}  // namespace mossvane
