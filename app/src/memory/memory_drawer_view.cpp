/*
 * Draws the selected memory's drawer over the whole current ImGui window and collects what its
 * buttons ask for. The entry point at the end looks up the selection, handles Escape and fills one
 * `DrawerFrame`, which the header, proof, text and action helpers share. Those helpers change only
 * the frame's close flag and action list, so a click reaches the tab once drawing is done. The
 * action row is laid out twice from the same frame, first to reserve its height and then to draw
 * it, and both passes must agree.
 */
#include "memory/memory_drawer_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory/memory_actions.hpp"
#include "memory/memory_centre.hpp"
#include "memory/memory_looks.hpp"
#include "memory/memory_ui.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/row_fit.hpp"
#include "widgets/tab_handle.hpp"
#include "widgets/tooltip.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

using namespace memview;

// Begin and FindWindowByName must use the same name, or the handle is not found and keeps its
// place in the window order.
constexpr const char* kDrawerHandleWindow = "memory-detail-drawer-handle";

// What one frame's helpers share. It refers to the drawer data rather than copying it, so that
// data must outlive the frame.
struct DrawerFrame {
  const MemoryDrawerData& data;
  KindLook look;
  bool expanded = false;
  bool advanced = false;
  float width = 0;   // the body's width
  float height = 0;  // the drawer's height
  bool close_requested = false;
  std::vector<MemoryAction> actions;
};

Rgba drawer_rgba(ImU32 c) {
  return Rgba{
      static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT), static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
      static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT), static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT)};
}

// The close cross's width at the header's right end.
constexpr float kDrawerCloseWidth = 26.0f;

// Continues the header's line, so it must come last there. A click only raises the flag, and the
// rest of the drawer still draws this frame.
void memory_drawer_close_button(DrawerFrame& f, float right) {
  same_line_at_screen_x(control_start_x(kDrawerCloseWidth, right));
  const WidgetResponse close = close_cross_button();
  probe_last_item("Close memory details");
  if (close.hovered) show_tooltip("Close memory details");
  if (close.clicked) f.close_requested = true;
}

void memory_drawer_header(DrawerFrame& f, float left) {
  // The kind gives way to the pin mark and the close cross at the right end.
  const float right = left + f.width;
  const std::string pin = glyph(0xE46A);
  // The room kept free at the right: with a pin glyph 14 wide and a spacing of 8 it is 26 + 14 + 8
  // = 48, and 26 when unpinned.
  const float controls =
      kDrawerCloseWidth + (f.data.pinned ? ImGui::CalcTextSize(pin.c_str()).x + ImGui::GetStyle().ItemSpacing.x : 0);
  const std::string kind = glyph(f.look.glyph) + " " + f.look.label;
  ImGui::PushStyleColor(ImGuiCol_Text, readable_here(f.look.colour));
  text_before_control(kind, controls, right);
  ImGui::PopStyleColor();
  if (f.data.pinned) {
    colored_text(col(216, 162, 0), pin);
    probe_last_item("pinned");
  }
  memory_drawer_close_button(f, right);
}

void memory_drawer_proof_row(const DrawerFrame& f) {
  memory_strength_bar(f.data.strength);
  ImGui::SameLine();
  const std::string proof = drawer_proof_text(f.data.record.outcome_count, f.data.record.recall_count);
  truncated_text(weak_colour(), proof);
  probe_last_item(proof);
}

void memory_drawer_text(const DrawerFrame& f) {
  const MemoryRecord& m = f.data.record;
  // The text wins here and the summary wins in the title, so each stands in for the other when one
  // is empty.
  const std::string& body = m.text.empty() ? m.summary : m.text;
  selectable_wrapped_text("##drawer_text", body);
  probe_last_item("drawer text");
  if (!m.related_files.empty()) {
    ImGui::Dummy(ImVec2(0, 8));
    colored_text(weak_colour(), "Files");
    for (const std::string& file : m.related_files) {
      truncated_text(weak_colour(), file);
      if (ImGui::IsItemHovered()) {
        if (begin_tooltip()) {
          ImGui::TextUnformatted(file.c_str(), file.c_str() + file.size());
          end_tooltip();
        }
      }
    }
  }
}

// The action row's buttons, left to right: the pin, then the words.
struct DrawerAction {
  const char* label = "";  // empty for the pin
  ImVec2 size;
};

const ImVec2 kPinButtonSize{28, 24};

// Called for measuring and again for drawing, so it must depend on nothing that changes in
// between. The pin always comes first; the team move needs an active memory and Archive needs the
// advanced view.
std::vector<DrawerAction> drawer_action_list(const DrawerFrame& f) {
  std::vector<DrawerAction> out;
  out.push_back({"", kPinButtonSize});
  const ImGuiStyle& style = ImGui::GetStyle();
  // A label wider than the drawer wraps inside its button, so it is never
  // cut (the least window leaves the drawer narrower than some labels).
  const float wrap = std::max(f.width - style.FramePadding.x * 2, 1.0f);
  // Measures a label on one line (a wrap width of -1) and wraps it only if that button would be
  // too wide. In a drawer 100 wide with padding 8 by 4, a label 150 wide needs 166, so it wraps at
  // 84; two lines of 13 make the button 26 + 8 = 34 tall.
  const auto word_button = [&](const char* label) {
    const float one_line = ImGui::CalcTextSize(label).x + style.FramePadding.x * 2;
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, false, one_line <= f.width ? -1.0f : wrap);
    out.push_back({label, ImVec2(std::min(text.x + style.FramePadding.x * 2, std::max(f.width, 1.0f)),
                                 text.y + style.FramePadding.y * 2)});
  };
  // `memory_drawer_actions` recognises this button by its label and treats any other word button
  // as Archive, so the two strings must change together.
  if (f.data.record.status == MemoryStatus::Active) word_button("Preview move to team");
  if (f.advanced) word_button("Archive memory");
  return out;
}

// Where each action stands from the row's top left: on one line while they
// fit the drawer's width, else the next starts a line of its own. The
// height they take comes back in `height`.
std::vector<ImVec2> drawer_action_places(const std::vector<DrawerAction>& actions, float width,
                                         float& height) {
  const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
  std::vector<ImVec2> places;
  float x = 0;
  float y = 0;
  float line = 0;
  // For a width of 200, spacing 8 by 4 and sizes 28 x 24, 150 x 21 and 110 x 21: the second stands
  // at x 36 and ends at 186; the third would end at 194 + 110 = 304, so it moves to x 0, y 24 + 4
  // = 28, and the height is 28 + 21 = 49.
  for (const DrawerAction& a : actions) {
    // The test on x lets a button wider than the row stay at the start of its line instead of
    // opening another one.
    if (x > 0 && x + a.size.x > width) {
      y += line + spacing.y;
      x = 0;
      line = 0;
    }
    places.emplace_back(x, y);
    x += a.size.x + spacing.x;
    line = std::max(line, a.size.y);
  }
  height = y + line;
  return places;
}

float memory_drawer_actions_height(const DrawerFrame& f) {
  float height = 0;
  (void)drawer_action_places(drawer_action_list(f), f.width, height);
  return height;
}

// A button whose label wraps to its width.
bool wrapped_label_button(const char* label, ImVec2 size) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The "##" keeps the label as the button's ID but off its face; ImGui's own button label would
  // not wrap.
  const bool clicked = ImGui::Button((std::string("##") + label).c_str(), size);
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                      ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                                      ImGui::GetColorU32(ImGuiCol_Text), label, nullptr,
                                      size.x - style.FramePadding.x * 2);
  return clicked;
}

void memory_drawer_actions(DrawerFrame& f) {
  const MemoryRecord& m = f.data.record;
  const std::vector<DrawerAction> actions = drawer_action_list(f);
  float height = 0;
  const std::vector<ImVec2> places = drawer_action_places(actions, f.width, height);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const DrawerAction& a = actions[i];
    const ImVec2 at(origin.x + places[i].x, origin.y + places[i].y);
    ImGui::SetCursorScreenPos(at);
    if (a.label[0] == '\0') {
      // The pin: a glyph of size 15 on a button of at least 28 x 24.
      const char* pin_label = f.data.pinned ? "Unpin" : "Pin";
      const bool pin = ImGui::Button("##drawer_pin", a.size);
      probe_last_item(pin_label);
      hover_text(pin_label);
      ImFont* font = widget_fonts().text ? widget_fonts().text : ImGui::GetFont();
      const std::string g = glyph(0xE3E2);
      const ImVec2 size = font->CalcTextSizeA(15.0f, FLT_MAX, 0.0f, g.c_str());
      // Painted over the button and centred by hand: a glyph 15 x 15 starts (28 - 15) / 2 = 6.5
      // from the left and 4.5 from the top.
      ImGui::GetWindowDrawList()->AddText(font, 15.0f,
                                          ImVec2(at.x + (a.size.x - size.x) / 2, at.y + (a.size.y - size.y) / 2),
                                          f.data.pinned ? f.look.colour : weak_colour(), g.c_str());
      // Pinning stores a salience of 2 and unpinning 0; the click is queued, so the glyph keeps
      // its present colour for this frame.
      if (pin) f.actions.push_back(memory_action::SetSalience{m.id, f.data.pinned ? 0u : 2u});
      continue;
    }
    const bool clicked = wrapped_label_button(a.label, a.size);
    probe_last_item(a.label);
    if (std::string_view(a.label) == "Preview move to team") {
      hover_text(
          "Review eligibility before moving this memory to the local team brain. This is read-only; the later "
          "confirmation does not commit or push Git.");
      if (clicked) f.actions.push_back(memory_action::PlanTeamPromotion{{m.id}});
    } else if (clicked) {
      f.actions.push_back(memory_action::Archive{m.id});
      // Archiving closes the drawer, while pinning and planning a move leave it open.
      f.close_requested = true;
    }
  }
  // The last button may be shorter than others on its line, so the cursor goes below the whole row
  // by its computed height. The empty item makes the layout take that position in.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + height));
  ImGui::Dummy(ImVec2(0, 0));
}

void memory_drawer_body(DrawerFrame& f) {
  const MemoryRecord& m = f.data.record;
  const float left = ImGui::GetCursorScreenPos().x;
  ImGui::PushItemWidth(f.width);
  push_text_wrap_at_screen_x(left + f.width);
  memory_drawer_header(f, left);
  const std::string& title = m.summary.empty() ? m.text : m.summary;
  truncated_text(strong_colour(), title);
  probe_last_item("drawer title");
  memory_drawer_proof_row(f);
  if (f.expanded) {
    if (f.data.superseded_by) {
      ImGui::PushStyleColor(ImGuiCol_Text, col(216, 162, 0));
      const std::string hint = glyph(0xE4E0) + " likely superseded by: " + *f.data.superseded_by;
      ImGui::TextUnformatted(hint.c_str(), hint.c_str() + hint.size());
      ImGui::PopStyleColor();
      probe_last_item(hint);
    }
    if (!m.tags.empty()) {
      std::string tags;
      for (const std::string& tag : m.tags) tags += (tags.empty() ? "" : " / ") + tag;
      ImGui::PushStyleColor(ImGuiCol_Text, weak_colour());
      ImGui::TextUnformatted(tags.c_str(), tags.c_str() + tags.size());
      ImGui::PopStyleColor();
    }
    if (f.advanced) {
      const std::string stats =
          drawer_stats_line(f.data.strength, m.recall_count, m.outcome_count, m.updated_at);
      colored_text(weak_colour(), stats);
      probe_last_item(stats);
      hover_text(kDrawerStatsHover);
      truncated_text(weak_colour(), m.id);
    }
    ImGui::Separator();
    const float used = ImGui::GetCursorScreenPos().y - ImGui::GetWindowPos().y;
    // The action row keeps its room below the body, however many lines
    // its buttons take.
    const float actions = memory_drawer_actions_height(f) + ImGui::GetStyle().ItemSpacing.y * 2 + 12;
    // With a height of 300, 110 used and 44 for the actions, 300 - 110 - 10 - 44 = 136 remain. The
    // floor of one text line matters because ImGui measures a zero or negative child size from the
    // space left instead of taking it as a small height.
    const float room = std::max(f.height - used - 10 - actions, ImGui::GetTextLineHeightWithSpacing());
    ImGui::BeginChild("memory-detail-body",
                      ImVec2(f.width, std::min(drawer_body_max_height(f.height), room)));
    memory_drawer_text(f);
    ImGui::EndChild();
    ImGui::Separator();
    memory_drawer_actions(f);
  }
  ImGui::PopTextWrapPos();
  ImGui::PopItemWidth();
}

// The handle: a small window of its own on top of everything else, so the
// graph under it never takes its clicks.
void drawer_handle(const Rect& drawer, Rgba colour, bool expanded, bool& toggle) {
  // Centred on the drawer's top edge and overlapping it by 1: with x from 100 to 500 and a top of
  // 400, the handle starts at x 270 and spans y 385 to 401.
  const float x = (drawer.x0 + drawer.x1) * 0.5f - 30.0f;
  ImGui::SetNextWindowPos(ImVec2(x, drawer.y0 - 15.0f));
  ImGui::SetNextWindowSize(ImVec2(60, 16));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // ImGui enlarges a window to the style's minimum size, which could make this strip taller than
  // 16.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin(kDrawerHandleWindow, nullptr, flags)) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##handle", ImVec2(60, 16))) toggle = true;
    const bool hovered = ImGui::IsItemHovered();
    probe_last_item("memory drawer handle");
    if (hovered) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      show_tooltip("%s", expanded ? "Collapse memory details" : "Expand memory details");
    }
    paint_tab_handle(*ImGui::GetWindowDrawList(), Rect{at.x, at.y, at.x + 60, at.y + 16}, hovered, !expanded,
                     colour, false);
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  // Raised again every frame while no popup is open; a popup has to stay above the handle.
  if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
    if (ImGuiWindow* window = ImGui::FindWindowByName(kDrawerHandleWindow))
      ImGui::BringWindowToDisplayFront(window);
  }
}

}  // namespace

// Does nothing without a selection, and takes the drawer's place and size from the window current
// at the call. Closing and queued actions wait until the body and the handle are drawn.
void show_memory_detail_drawer(MemoryTabState& tab, const MemoryTabJobs& jobs,
                               const std::filesystem::path& workspace) {
  // 1-2.
  if (!tab.selected_memory_id) return;
  const std::optional<MemoryDrawerData> data = memory_drawer_data(tab);
  if (!data) {
    // The selection yields no data, so it is dropped rather than looked up again every frame.
    tab.selected_memory_id.reset();
    return;
  }
  // 3. Escape closes, unless it belongs to a text field or a popup.
  const bool typing = ImGui::GetIO().WantTextInput || ImGui::GetActiveID() != 0;
  if (!typing && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    tab.selected_memory_id.reset();
    return;
  }
  // 4-5.
  const bool expanded = tab.centre.drawer_open;
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  const Rect rect{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  DrawerFrame f{*data, kind_look(data->record.kind)};
  f.expanded = expanded;
  f.advanced = tab.advanced;
  // The drawer's own width: content wider than it would run past its edge
  // and under whatever stands beside the main area there.
  f.width = std::max(rect.width() - 24, 1.0f);
  f.height = rect.height();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float rounding = ImGui::GetStyle().WindowRounding;
  dl.AddRectFilled(ImVec2(rect.x0 + 2, rect.y0 + 3), ImVec2(rect.x1 + 2, rect.y1 + 3), IM_COL32(0, 0, 0, 60),
                   rounding);
  dl.AddRectFilled(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), ImGui::GetColorU32(ImGuiCol_WindowBg),
                   rounding);
  dl.AddRect(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), f.look.colour, rounding, 0, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(rect.x0 + 12, rect.y0 + 10));
  // The clip ends 10 above the drawer's bottom but keeps at least 80: a height of 300 shows 290, a
  // height of 60 shows 80.
  const Rect shown{rect.x0, rect.y0, rect.x0 + 12 + f.width, rect.y0 + std::max(rect.height() - 10, 80.0f)};
  probe_rect("memory drawer", shown);
  ImGui::PushClipRect(ImVec2(shown.x0, shown.y0), ImVec2(shown.x1, shown.y1), true);
  ImGui::BeginGroup();
  memory_drawer_body(f);
  ImGui::EndGroup();
  ImGui::PopClipRect();
  // 6.
  bool toggle = false;
  drawer_handle(rect, drawer_rgba(f.look.colour), expanded, toggle);
  if (toggle) tab.centre.drawer_open = !expanded;
  // 7-8.
  if (f.close_requested) tab.selected_memory_id.reset();
  apply_memory_actions(tab, jobs, workspace, f.actions);
}

}  // namespace mossvane
