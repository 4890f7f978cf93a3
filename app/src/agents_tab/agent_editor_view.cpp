/*
 * Draws the agent editor, a modal window over the Agents tab, and the question it asks before
 * unsaved edits are dropped. show_agent_editor runs every frame: it loads the portraits, lends the
 * frame to the helpers through g_editor_frame and draws a header, a scrolling body of four
 * sections and a footer. Text boxes, lists and tick boxes write straight into the editor state,
 * while saving, closing and picture changes are only noted in the optional action. That holds one
 * action, so a later one in the same frame replaces an earlier one, and the caller applies it
 * after drawing.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "agents_tab/agents_tab_view.hpp"
#include "base/utf8.hpp"
#include "brain/agent_cards.hpp"
#include "portraits/avatar_uploads.hpp"
#include "widgets/agent_badges.hpp"
#include "widgets/colour.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/modal_rules.hpp"
#include "widgets/paint.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widget_rules.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace fs = std::filesystem;
namespace ea = agent_editor_action;

namespace {

// The popup is looked up, opened and begun by this same string, so all three calls in editor_modal
// must be given the one id.
constexpr const char* kAgentEditorId = "agent_editor";
constexpr const char* kAgentDiscardId = "agent_editor_discard_confirm";
constexpr Rgba kEditorErrorRed = rgb(0xff, 0x6b, 0x6b);
constexpr Rgba kDiscardAmber = rgb(0xff, 0xb4, 0x54);
// The order here is the order of the Permissions list, below its "Default" entry.
constexpr ToolPosture kPostureEntries[] = {ToolPosture::Full, ToolPosture::ReadWeb, ToolPosture::DocsOnly,
                                           ToolPosture::ReadOnly};

// A modal shown while `open`; once it is no longer wanted it is begun once
// more to close it, so no stale modal keeps blocking the window. The body
// returns whether the modal was dismissed (Escape or a click beside it).
template <class Body>
bool editor_modal(const char* id, bool open, float min_w, float max_w, Body body) {
  if (!open) {
    // CloseCurrentPopup acts on the popup being drawn, so the modal has to be begun before it can
    // be closed. EndPopup belongs only to a begin that returned true. This path returns false: a
    // modal closed by its state does not count as dismissed by the operator.
    if (ImGui::IsPopupOpen(id) && ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return false;
  }
  // Opening is a single event, so it is asked for only while the popup is not open yet. The id is
  // hashed with the ID stack, so this call and BeginPopupModal below must stay at the same stack
  // level. If ImGui closes the popup while `open` still holds, the next frame opens it again.
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Centred every frame: a window made smaller under it keeps it whole.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // The width may move between the two limits and the height stops at the viewport's. Equal limits
  // fix the width, as the discard question does with 420 and 420.
  ImGui::SetNextWindowSizeConstraints(ImVec2(min_w, 0), ImVec2(max_w, vp->Size.y));
  bool dismissed = false;
  // Pushed before the modal is begun and popped after the if, so the style stack stays balanced
  // even when BeginPopupModal returns false.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize)) {
    dismissed = body();
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
  return dismissed;
}

// Whether a popup stands over the current modal (a list it opened, the
// question it asked): Escape and clicks are that popup's.
bool popup_over_this_modal() {
  // Inside a modal's body the begin stack counts the popups being drawn down to this one, while
  // the open stack counts all that are open. With the editor alone both are 1 and the answer is
  // false; with its class list open they are 2 and 1, so it is true. It has meaning only when
  // called from within the modal's body.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  return g.OpenPopupStack.Size > g.BeginPopupStack.Size;
}

// Must be called while the modal is the current window, since it measures that window. The last
// argument turns clipping off: a click on the window's own padding, outside the clip rectangle,
// then still counts as inside.
bool beside_the_window_clicked() {
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  return ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
         !ImGui::IsMouseHoveringRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
}

// Escape, or a click beside the current window: how a modal is dismissed.
bool dismissal_pressed() {
  // Key repeat is off, so one press of Escape counts for a single frame. A held key therefore
  // cannot dismiss the question and then go on to close the editor behind it.
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) || beside_the_window_clicked();
}

// The text shown is also the name given to the item probe, so rewording a label here changes the
// name it is found by.
void editor_strong(const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().strong_text));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  probe_last_item(text);
}

// The text goes through "%s", so a percent sign in it is printed as it stands. TextWrapped keeps a
// wrap position that is already set, which inside a section is the frame's inner right edge.
void editor_weak(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(widget_colours().weak_text));
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
  probe_last_item(text);
}

// The label and the probe name are separate because a label may carry a "##" suffix that ImGui
// uses for the id but does not draw: "Cancel##discard" reads "Cancel" and is probed as "Keep
// editing".
bool editor_button(const std::string& label, const std::string& probe, ImVec2 size = ImVec2(0, 0)) {
  const bool clicked = ImGui::Button(label.c_str(), size);
  probe_last_item(probe);
  return clicked;
}

// ImGui edits the string's own buffer. The size passed is the capacity plus one for the
// terminating zero, and the resize callback gets the string itself, so it can grow when the text
// outruns the buffer. Dropping the callback or its flag would cap the text at the present
// capacity.
void text_field(const char* id, const char* hint, std::string& text, const char* probe) {
  ImGui::SetNextItemWidth(-1.0f);
  ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                           resize_string, &text);
  probe_last_item(probe);
}

// A section frame: rounded, filled with the panel colour, no outline.
template <class Body>
void section(const char* id, Body body) {
  // The frame's height is known only after the body has been drawn, yet the frame must lie beneath
  // it. So the body is drawn into channel 1, the filled rectangle then goes into channel 0, and
  // the merge puts 0 below 1. Channel splits on one draw list do not nest, so a body must not
  // split this window's list again. The body is handed the width less a margin of 8 on both sides:
  // 484 in a frame 500 wide.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, im_colour(widget_colours().card));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
  ImGui::BeginGroup();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  dl.ChannelsSplit(2);
  dl.ChannelsSetCurrent(1);
  ImGui::PushID(id);
  ImGui::SetCursorScreenPos(ImVec2(top.x + 8, top.y + 8));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width - 16);
  // The wrap position is in window coordinates, so the window's position comes off the screen
  // value and the scroll is added. With the frame at x 108 and 500 wide, in an unscrolled window
  // at x 100, it is 108 + 500 - 8 - 100 = 500.
  ImGui::PushTextWrapPos(top.x + width - 8 - ImGui::GetWindowPos().x + ImGui::GetScrollX());
  body(width - 16);
  ImGui::PopTextWrapPos();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::PopID();
  // EndGroup made the whole body the last item, so its rectangle gives the lowest point drawn. No
  // other item may come between the two.
  const float bottom = ImGui::GetItemRectMax().y + 8;
  dl.ChannelsSetCurrent(0);
  dl.AddRectFilled(top, ImVec2(top.x + width, bottom), im_colour(widget_colours().card), 6.0f);
  dl.ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  // Moving the cursor does not reserve space. This empty item makes the outer group as wide as the
  // frame and leaves the next item below it.
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::EndGroup();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

// Used for the closed box as well as the rows of the list, so both read alike.
std::string class_entry(AgentClass c) {
  return std::string(class_sigil_glyph(c)) + " " + std::string(to_string(c));
}

// Everything here changes the editor state at once and needs no action; nothing is stored until
// Save.
void identity_section(AgentsTabState& s, const AgentsTabFrame& frame) {
  AgentEditorState& e = s.editor;
  section("identity", [&](float width) {
    editor_strong("Identity");
    editor_weak("Name, role, permissions, and model routing.");
    text_field("##agent_name", "Display name", e.name, "Agent name");
    // Two boxes side by side with 8 between them, the item spacing editor_modal sets: a width of
    // 484 gives 238 each.
    const float half = (width - 8) / 2;
    ImGui::BeginGroup();
    ImGui::TextUnformatted("Class");
    ImGui::SetNextItemWidth(half);
    if (ImGui::BeginCombo("##agent_class", class_entry(e.agent_class).c_str())) {
      for (AgentClass c : kAgentClasses) {
        if (ImGui::Selectable(class_entry(c).c_str(), e.agent_class == c)) e.agent_class = c;
      }
      ImGui::EndCombo();
    }
    probe_last_item("Class " + std::string(to_string(e.agent_class)));
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::TextUnformatted("Permissions");
    // Worked out after the class list above, so picking another class changes this entry in the
    // same frame.
    const std::string class_default =
        "Default: " + std::string(posture_label(class_config_of(s.classes, e.agent_class).tool_posture));
    const std::string current =
        e.posture_override ? std::string(posture_label(*e.posture_override)) : class_default;
    ImGui::SetNextItemWidth(half);
    if (ImGui::BeginCombo("##agent_posture", current.c_str())) {
      // No override means that the agent follows its class. Picking by hand the posture the class
      // already has is a different choice: it is kept as an override and stays when the class
      // changes later. An empty override equals none of the postures below, so just one row is
      // marked.
      if (ImGui::Selectable(class_default.c_str(), !e.posture_override)) e.posture_override.reset();
      for (ToolPosture p : kPostureEntries) {
        if (ImGui::Selectable(std::string(posture_label(p)).c_str(), e.posture_override == p))
          e.posture_override = p;
      }
      ImGui::EndCombo();
    }
    probe_last_item("Permissions " + current);
    ImGui::EndGroup();
    // Read after the list, so it describes the posture picked in this very frame, while the closed
    // box above still shows the text made before the list ran.
    editor_weak(std::string(posture_description(effective_editor_posture(s))));
    show_model_route_block(e.model_route, frame.routes);
  });
}

void dispatch_section(AgentEditorState& e) {
  section("dispatch", [&](float width) {
    editor_strong("Dispatch profile");
    editor_weak("Describe when this agent should be picked by the router.");
    // The box is sized in text rows plus the padding above and below: with lines of 16 and a
    // padding of 3, four rows make 70 points.
    const float rows = e.agent_id ? 4.0f : 3.0f;
    const float h = ImGui::GetTextLineHeight() * rows + ImGui::GetStyle().FramePadding.y * 2;
    ImGui::InputTextMultiline("##agent_expertise", e.expertise.data(), e.expertise.capacity() + 1,
                              ImVec2(width, h), ImGuiInputTextFlags_CallbackResize, resize_string,
                              &e.expertise);
    probe_last_item("Agent expertise");
    if (e.expertise.empty()) {
      // The multi-line box has no hint of its own.
      field_hint("Expertise, boundaries, and handoff behavior - what this teammate is good at.",
                 im_colour(widget_colours().weak_text));
    }
  });
}

void loadout_section(AgentsTabState& s) {
  AgentEditorState& e = s.editor;
  section("loadout", [&](float width) {
    editor_strong("Skill loadout");
    // Counts the keys in the loadout, not the ticked boxes below. A key whose skill is not among
    // the installed ones is still counted, so "2 selected" may stand above a single tick.
    const std::string count = fmt::format("{} selected", e.loadout.size());
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetCursorPosX() + width -
                                                         ImGui::CalcTextSize("Skill loadout").x -
                                                         ImGui::CalcTextSize(count.c_str()).x - 8));
    editor_weak(count);
    editor_weak("Skills are injected as specialties when this agent runs.");
    // The return leaves only the body; section() still closes its frame.
    if (s.skills.empty()) {
      editor_weak("No skills installed in this workspace yet.");
      return;
    }
    // Two skills share a row and an odd one takes a row of its own: 5 skills make (5 + 1) / 2 = 3
    // rows. With controls 19 high that is 3 * 27 = 81 points, while 11 skills need 162 and get
    // 145, and the rest scrolls.
    const float rows = static_cast<float>((s.skills.size() + 1) / 2);
    const float h = std::min(145.0f, rows * (ImGui::GetFrameHeight() + 8));
    // The child is a window with a draw list of its own. EndChild has to follow whatever
    // BeginChild returns, unlike EndTable, which belongs only to a table that began.
    ImGui::BeginChild("agent_editor_loadout", ImVec2(width, h), false);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 8));
    if (ImGui::BeginTable("agent_skill_loadout_grid", 2)) {
      for (const Skill& skill : s.skills) {
        ImGui::TableNextColumn();
        const std::string key = loadout_key(skill);
        // A copy for the checkbox to flip. The loadout changes only when the box reports a click,
        // and toggle_loadout then receives the new state.
        bool ticked = std::find(e.loadout.begin(), e.loadout.end(), key) != e.loadout.end();
        // The slug goes into the id, so two skills with the same name still have separate boxes.
        ImGui::PushID(skill.slug.c_str());
        if (ImGui::Checkbox(skill.name.c_str(), &ticked)) toggle_loadout(e.loadout, key, ticked);
        probe_last_item("Skill " + skill.name);
        if (ImGui::IsItemHovered() && !skill.description.empty())
          show_tooltip("%s", skill.description.c_str());
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
  });
}

// One portrait slot: the picture, else a rounded box with a "+".
void portrait_slot(const std::optional<TextureRef>& texture, float w, bool portrait) {
  // Portraits are 2:3, so a slot 52 wide is 78 high; icons are square.
  const float h = portrait ? w * 1.5f : w;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ChromeColours& c = widget_colours();
  if (texture) {
    dl.AddImageRounded(texture_id(*texture), at, ImVec2(at.x + w, at.y + h), ImVec2(0, 0), ImVec2(1, 1),
                       IM_COL32_WHITE, 6.0f);
  } else {
    dl.AddRectFilled(at, ImVec2(at.x + w, at.y + h), im_colour(c.widget_fill), 6.0f);
    paint_text_centred(dl, nullptr, w * 0.5f, ImVec2(at.x + w / 2, at.y + h / 2), im_colour(c.weak_text),
                       "+");
  }
  // Drawing into the draw list does not move the cursor, so the slot's space is reserved here,
  // picture or not.
  ImGui::Dummy(ImVec2(w, h));
}

// Borrowed, not owned: set by show_agent_editor while it draws and null otherwise. It spares the
// section functions a parameter, but a pointer left set would outlive the frame it points to.
const AgentsTabFrame* g_editor_frame = nullptr;

// Empty when the slot has no picture or the agent has not been saved. The id is checked before it
// is used for the texture's name. With a frame at hand the stored texture goes through
// current_texture, which can ask for it afresh by name.
std::optional<TextureRef> slot_texture(const AgentEditorState& e, std::string_view slot) {
  const auto it = e.portraits.find(std::string(slot));
  if (it == e.portraits.end() || !e.agent_id) return std::nullopt;
  if (!g_editor_frame) return it->second;
  return current_texture(*g_editor_frame, it->second, editor_portrait_texture_name(slot, *e.agent_id));
}

void avatars_section(AgentsTabState& s, std::optional<AgentsTabAction>& action) {
  AgentEditorState& e = s.editor;
  section("avatars", [&](float) {
    editor_strong("Avatars");
    editor_weak("Icons are square; expressions keep a 2:3 portrait ratio.");
    const ChromeColours& c = widget_colours();
    // The picture slots and their buttons need an agent id, which a new agent lacks until its
    // first save, so the section ends here with an explanation.
    if (!e.agent_id) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImDrawList& dl = *ImGui::GetWindowDrawList();
      const ImVec2 centre(at.x + 21, at.y + 21);
      dl.AddCircle(centre, 16.0f, im_colour(c.weak_text), 0, 1.0f);
      paint_text_centred(dl, nullptr, 18.0f, centre, im_colour(c.weak_text), glyph_text(0xE2FA));
      ImGui::Dummy(ImVec2(42, 42));
      ImGui::SameLine();
      ImGui::BeginGroup();
      editor_strong("Save the agent to unlock avatar uploads.");
      editor_weak("The icon appears in the roster; expression faces appear while the agent works.");
      ImGui::EndGroup();
      return;
    }
    portrait_slot(slot_texture(e, "icon"), 72.0f, false);
    ImGui::SameLine();
    ImGui::BeginGroup();
    editor_strong("Primary icon");
    editor_weak("Shown in the roster and chat header.");
    if (editor_button("Upload icon", "Upload icon")) action = AgentEditorAction(ea::UploadIcon{});
    ImGui::SameLine();
    if (ImGui::SmallButton("Clear##icon")) action = AgentEditorAction(ea::ClearIcon{});
    probe_last_item("Clear icon");
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 8));
    editor_weak("Working expressions");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14, 12));
    if (ImGui::BeginTable("agent_expression_grid", 4)) {
      for (std::size_t i = 0; i < kPortraitExpressions.size(); ++i) {
        ImGui::TableNextColumn();
        const std::string word(kPortraitExpressions[i]);
        // The "Set" and "Clear" labels repeat in each cell, so the index keeps their ids apart.
        // The same index travels in the action to say which expression is meant.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginGroup();
        portrait_slot(slot_texture(e, word), 52.0f, true);
        ImGui::TextUnformatted(word.c_str());
        if (ImGui::SmallButton("Set")) action = AgentEditorAction(ea::UploadExpression{i});
        probe_last_item("Set " + word);
        ImGui::SameLine();
        if (ImGui::SmallButton("Clear")) action = AgentEditorAction(ea::ClearExpression{i});
        probe_last_item("Clear " + word);
        ImGui::EndGroup();
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
  });
}

// The primary button: filled with the accent at 45 %, outlined in it.
bool primary_button(const char* label, bool enabled, float outline, const char* probe) {
  // Enabled, it pushes two colours, outlines the button and pops both again; the push and the pop
  // must keep the same condition. Disabled, it has the ordinary look, dimmed by ImGui. The outline
  // is drawn after the button because it uses the button's rectangle.
  const ChromeColours& c = widget_colours();
  ImGui::BeginDisabled(!enabled);
  if (enabled) {
    ImGui::PushStyleColor(ImGuiCol_Button, im_colour(scale_color(c.accent, 0.45f)));
    ImGui::PushStyleColor(ImGuiCol_Text, im_colour(c.strong_text));
  }
  // At least 132 wide, and wider for a long label: text of 120 gives 144. discard_confirmation
  // repeats this sum to place its row, so the two must change together.
  const bool clicked = ImGui::Button(label, ImVec2(std::max(132.0f, ImGui::CalcTextSize(label).x + 24), 28));
  if (enabled) {
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), im_colour(c.accent),
                                        ImGui::GetStyle().FrameRounding, 0, outline);
    ImGui::PopStyleColor(2);
    hand_cursor_when_hovered();
  }
  ImGui::EndDisabled();
  // The button is reported under two names, one with its state, such as "Save changes enabled",
  // and one plain.
  probe_last_item(std::string(probe) + (enabled ? " enabled" : " disabled"));
  probe_last_item(probe);
  return clicked && enabled;
}

// Called inside the editor's body, so its popup stacks on top of the editor. It is called every
// frame, also when no question is wanted, because editor_modal needs the call to close the popup.
void discard_confirmation(AgentEditorState& e, std::optional<AgentsTabAction>& action) {
  const bool named = !trim_unicode(e.name).empty();
  const bool dismissed = editor_modal(kAgentDiscardId, e.confirm_discard, 420.0f, 420.0f, [&] {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 centre(at.x + 17, at.y + 17);
    dl.AddCircleFilled(centre, 15.0f, im_colour(scale_color(kDiscardAmber, 0.3f)));
    paint_text_centred(dl, nullptr, 18.0f, centre, im_colour(kDiscardAmber), glyph_text(0xE4E0));
    ImGui::Dummy(ImVec2(34, 34));
    ImGui::SameLine();
    ImGui::BeginGroup();
    // The wording wraps 346 points right of where it starts: the fixed width of 420, less 34 for
    // the sign and 40 kept clear.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f - 34 - 40);
    editor_strong("Save changes before closing?");
    editor_weak(
        "You have unsaved edits. Closing now can discard the changes you made in this agent profile.");
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 10));
    const ImGuiStyle& st = ImGui::GetStyle();
    // The three widths and the two gaps between them give the row's length, from which the start
    // of its first button is found.
    const float buttons = button_width("Cancel##discard") + button_width("Don't save") +
                          std::max(132.0f, ImGui::CalcTextSize("Save changes").x + 24) + st.ItemSpacing.x * 2;
    ImGui::SetCursorScreenPos(ImVec2(control_start_x(buttons), ImGui::GetCursorScreenPos().y));
    if (editor_button("Cancel##discard", "Keep editing")) action = AgentEditorAction(ea::KeepEditing{});
    ImGui::SameLine();
    if (editor_button("Don't save", "Don't save")) action = AgentEditorAction(ea::DiscardAndClose{});
    ImGui::SameLine();
    // Offered only when the name is not blank once trimmed, the same rule as for the footer's
    // Save.
    if (primary_button("Save changes##discard", named, 1.5f, "Save changes from discard"))
      action = AgentEditorAction(ea::SaveAndClose{});
    return dismissal_pressed();
  });
  // Escape or a click beside the question keeps the editor open, the answer that loses nothing.
  if (dismissed) action = AgentEditorAction(ea::KeepEditing{});
}

}  // namespace

// An empty route stands for the app's own selection. The block edits the string it is given and
// raises no action, so whoever owns the string decides when it is stored.
void show_model_route_block(std::string& route, const std::vector<RouteOption>& options) {
  editor_strong("Default model route");
  editor_weak("Use the app selection, or pin this teammate to a connected provider and model.");
  // Trimmed into a string of its own, since the list below may clear or replace the route while
  // this value is still in use. The label comes from it too, so the closed box shows a new choice
  // from the next frame.
  const std::string trimmed(trim_unicode(route));
  const std::string label = trimmed.empty() ? "Use app default" : model_route_label(trimmed);
  ImGui::SetNextItemWidth(-1.0f);
  if (ImGui::BeginCombo("##agent_default_model_route", label.c_str())) {
    if (ImGui::Selectable("Use app default", trimmed.empty())) route.clear();
    probe_last_item("Route Use app default");
    // A saved route that is not on offer now is shown as a greyed line that cannot be picked. The
    // route itself stays as it is until the operator chooses another.
    if (!trimmed.empty() && !route_in_options(trimmed, options)) {
      ImGui::Separator();
      ImGui::TextDisabled("%s", ("Saved route unavailable: " + model_route_label(trimmed)).c_str());
      probe_last_item("Saved route unavailable: " + model_route_label(trimmed));
    }
    for (std::size_t i = 0; i < options.size(); ++i) {
      const RouteOption& o = options[i];
      // A heading is drawn whenever the group differs from the one before, so the options must
      // arrive sorted by group: A, A, B gives two headings, while A, B, A would give A twice. The
      // first option has no predecessor, hence the test on zero.
      if (i == 0 || o.group != options[i - 1].group) {
        ImGui::Separator();
        ImGui::TextDisabled("%s", o.group.c_str());
        probe_last_item("Route group " + o.group);
      }
      const std::string text = route_text_of(o);
      // The rows show the model name alone, which may occur in several groups; the index keeps
      // their ids apart.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(o.model.c_str(), text == route)) route = text;
      probe_last_item("Route " + text + (text == route ? " (on)" : ""));
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  probe_last_item("Route picker " + label);
  if (options.empty()) editor_weak("Connect a provider or model account in Settings to add a route.");
}

// Has to be called every frame, also with the editor closed, because that call is what takes a
// closed editor's popup down. The result of editor_modal is not used: the body returns false, and
// a dismissal is turned into a RequestClose action instead.
void show_agent_editor(AgentsTabState& s, const fs::path& root, AgentsTabFrame& frame,
                       std::optional<AgentsTabAction>& action) {
  AgentEditorState& e = s.editor;
  if (e.open && frame.loader) load_editor_portraits(e, root, *frame.loader);
  g_editor_frame = &frame;
  editor_modal(kAgentEditorId, e.open, 520.0f, 640.0f, [&] {
    // Escape and a click beside the window close it as Close does (asking
    // first when edits would be lost), unless a list or the question is
    // open over it.
    const bool popup_over = popup_over_this_modal();
    // The click that opened the editor is not a click beside it: the first
    // frames after it opened take none.
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const ImGuiID first_key = ImGui::GetID("agent_editor_first_frame");
    const ImGuiID last_key = ImGui::GetID("agent_editor_last_frame");
    const int frame_now = ImGui::GetFrameCount();
    int first_frame = storage.GetInt(first_key, frame_now);
    // A gap since the last drawn frame means that the editor was closed in between, so the count
    // starts again. Opened at frame 100, the first frame is 100; closed at 150 and opened at 300,
    // the stored 150 is below 299 and the first frame becomes 300. The default of -10 makes the
    // very first showing count as a gap too.
    if (storage.GetInt(last_key, -10) < frame_now - 1) first_frame = frame_now;
    storage.SetInt(first_key, first_frame);
    storage.SetInt(last_key, frame_now);
    // Opened at frame 100, the editor ignores dismissals in 100, 101 and 102 and takes them from
    // 103.
    const bool settled = frame_now - first_frame >= 3;
    const ChromeColours& c = widget_colours();
    const bool existing = e.agent_id.has_value();
    const char* title = existing ? "Edit agent" : "New agent";
    // Header row.
    {
      const ImVec2 top = ImGui::GetCursorScreenPos();
      const float width = std::max(520.0f - 16, ImGui::GetContentRegionAvail().x);
      ImGui::SetCursorScreenPos(ImVec2(top.x + 6, top.y + 6));
      ImGui::BeginGroup();
      // A throwaway agent built from the fields as they stand, so the badge follows the name and
      // class while they are edited, before anything is saved.
      Agent preview;
      preview.id = e.agent_id.value_or("preview");
      preview.display_name = std::string(trim_unicode(e.name));
      preview.agent_class = e.agent_class;
      const AgentClassConfig config = class_config_of(s.classes, e.agent_class);
      preview.color = config.color;
      preview.sigil = std::string(class_sigil_glyph(e.agent_class));
      const std::optional<TextureRef> icon = slot_texture(e, "icon");
      draw_agent_sigil(
          preview,
          icon ? std::optional<CachedTexture>(CachedTexture{texture_id(*icon), icon->width, icon->height})
               : std::nullopt,
          28.0f);
      ImGui::SameLine();
      ImGui::BeginGroup();
      // The font scale belongs to the window and is not on a stack, so it must be set back to 1 by
      // hand or everything after the title would be larger.
      ImGui::SetWindowFontScale(1.2f);
      editor_strong(title);
      ImGui::SetWindowFontScale(1.0f);
      editor_weak(existing ? "Tune identity, permissions, loadout, and working faces."
                    : "Create a teammate. Save once to unlock avatar uploads.");
      ImGui::EndGroup();
      const float close_w = ImGui::CalcTextSize("Close").x + ImGui::GetStyle().FramePadding.x * 2;
      ImGui::SameLine(std::max(ImGui::GetCursorPosX(), width - close_w - 26 - 16));
      // This button, the cross, the footer's Cancel, Escape and a click beside the window all
      // raise the same request, so they all lead to the same check for unsaved edits.
      if (editor_button("Close##editor", "Close agent editor"))
        action = AgentEditorAction(ea::RequestClose{});
      ImGui::SameLine();
      if (close_cross_button().clicked) action = AgentEditorAction(ea::RequestClose{});
      ImGui::EndGroup();
      // The outline needs the group's height and so comes last. It reserves no space, which is why
      // the cursor is then set below it.
      const float bottom = ImGui::GetItemRectMax().y + 6;
      ImGui::GetWindowDrawList()->AddRect(top, ImVec2(top.x + width, bottom), im_colour(c.selection_stroke),
                                          6.0f, 0, 1.0f);
      ImGui::SetCursorScreenPos(ImVec2(top.x, bottom + 4));
    }
    // The tab behind the modal draws this same error; it is repeated here because the modal covers
    // it.
    if (s.error) {
      ImGui::PushStyleColor(ImGuiCol_Text, im_colour(kEditorErrorRed));
      ImGui::TextWrapped("%s", s.error->c_str());
      ImGui::PopStyleColor();
      probe_last_item("Editor error " + *s.error);
    }
    // The body scrolls in what the window leaves once the header above and
    // the footer below are placed, so Save and Cancel stay on screen at
    // the least window size.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float above = ImGui::GetCursorScreenPos().y - ImGui::GetWindowPos().y;
    const float footer = 6 + style.ItemSpacing.y * 3 + ImGui::GetFrameHeight() + style.WindowPadding.y + 2;
    // The body gets what is left of the viewport. With 600 points, an edge margin of 8, 90 above
    // and 59 for the footer, that is 600 - 16 - 90 - 59 = 435. A tall window stops at 620 and a
    // very low one at 80. The 6 in the footer is the gap placed after the body, so the two must
    // change together.
    const float room = ImGui::GetMainViewport()->Size.y - 2 * kModalEdgeMargin - above - footer;
    ImGui::BeginChild("agent_editor_body", ImVec2(0, std::clamp(room, 80.0f, 620.0f)), false);
    identity_section(s, frame);
    dispatch_section(e);
    loadout_section(s);
    avatars_section(s, action);
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Separator();
    // Footer.
    const bool named = !trim_unicode(e.name).empty();
    // Judged after the sections have run, so a letter typed in this frame already counts. A
    // running job blocks saving too.
    const bool enabled = named && agent_editor_dirty(e) && !s.busy;
    if (primary_button(existing ? "Save changes" : "Create agent", enabled, 1.8f,
                       existing ? "Save changes" : "Create agent"))
      action = AgentEditorAction(ea::Save{});
    ImGui::SameLine();
    // The state gives way to Cancel at the row's right end.
    const std::string state = enabled ? "Unsaved changes" : named ? "No changes yet" : "Name required";
    ImGui::PushStyleColor(ImGuiCol_Text,
                          im_colour(enabled ? c.selection_stroke : widget_colours().weak_text));
    text_before_control(state, button_width("Cancel##editor"));
    ImGui::PopStyleColor();
    probe_last_item(state);
    if (editor_button("Cancel##editor", "Cancel agent editor"))
      action = AgentEditorAction(ea::RequestClose{});
    // popup_over was read before the sections ran, so a list that opens or closes while they are
    // drawn does not change the answer. While the question is up, Escape and clicks belong to it.
    const bool dismissed = settled && !popup_over && !e.confirm_discard && dismissal_pressed();
    // A button pressed in the same frame wins over the dismissal.
    if (dismissed && !action) action = AgentEditorAction(ea::RequestClose{});
    // Comes last, so an answer to the question replaces whatever the editor noted in this frame.
    discard_confirmation(e, action);
    return false;
  });
  g_editor_frame = nullptr;
}

}  // namespace mossvane
