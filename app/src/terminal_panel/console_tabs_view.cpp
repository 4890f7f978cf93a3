/*
 * Draws the strip of terminal tabs for one frame. The ids and names of the sessions are copied
 * first, and each copy is drawn as a tab or, for the session being renamed, as a text field. Tabs,
 * their context menus and the field write what the user did into one TabStripClicks, which is
 * applied to the panel at the end. The rename in progress and its text live in the panel, while
 * ImGui's state storage remembers which field has already taken the keyboard.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "terminal_panel/console_view.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

namespace {

constexpr char32_t kRenameTabGlyph = 0xE3B4;
constexpr char32_t kCloseTabGlyph = 0xE4F6;
constexpr char32_t kNewTabGlyph = 0xE3D4;
constexpr float kTabHeight = 20.0f;
constexpr float kTabTextSize = 12.0f;

struct TabSnapshot {
  std::uint64_t id = 0;
  std::string name;
};

// Built from the session id, so two tabs with the same name still have separate menus. OpenPopup
// and BeginPopup must both get this string.
std::string tab_menu_id(std::uint64_t id) { return "term_tab_menu" + std::to_string(id); }

// Enter commits the name, and so does leaving the field by a click elsewhere; Escape cancels. The
// result goes into `clicks`, so the session list stays untouched while the strip is drawn.
void rename_field(TerminalPanel& panel, std::uint64_t id, TabStripClicks& clicks) {
  const std::string field_id = "##term_rename" + std::to_string(id);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // One storage slot serves all tabs: it holds the id of the tab whose field has had its focus
  // request, or -1. The mask keeps 31 bits, so a stored id is not negative and cannot be mistaken
  // for -1.
  const ImGuiID focused_for = ImGui::GetID("term_rename_focused");
  // The field takes the keyboard in the frame it appears.
  if (storage->GetInt(focused_for, -1) != static_cast<int>(id & 0x7FFFFFFF)) {
    // Applies to the next widget, so it must come before InputText. Asking in each frame would
    // pull the keyboard back and the field could not be left.
    ImGui::SetKeyboardFocusHere();
    storage->SetInt(focused_for, static_cast<int>(id & 0x7FFFFFFF));
  }
  ImGui::SetNextItemWidth(110);
  // ImGui edits the string's own buffer; the extra 1 is for the terminating zero, and the resize
  // callback gets the string so that the text can outgrow its capacity.
  const bool entered =
      ImGui::InputText(field_id.c_str(), &panel.rename_text[0], panel.rename_text.capacity() + 1,
                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll |
                           ImGuiInputTextFlags_CallbackResize,
                       resize_string, &panel.rename_text);
  probe_last_item("term_rename");
  if (entered) {
    clicks.commit_rename = true;
  } else if (ImGui::IsItemDeactivated()) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
      clicks.cancel_rename = true;
    } else {
      clicks.commit_rename = true;
    }
  }
}

void tab_menu(const TabSnapshot& tab, TabStripClicks& clicks) {
  if (!ImGui::BeginPopup(tab_menu_id(tab.id).c_str())) return;
  const std::string rename = icon(kRenameTabGlyph) + "  Rename…";
  const std::string close = icon(kCloseTabGlyph) + "  Close";
  const float width = fit_menu_width_between({rename, close}, 118, 220);
  apply_menu_style();
  if (ImGui::Selectable(rename.c_str(), false, 0, ImVec2(width, 0))) clicks.start_rename = tab.id;
  probe_last_item("Rename…");
  if (ImGui::Selectable(close.c_str(), false, 0, ImVec2(width, 0))) clicks.close = tab.id;
  probe_last_item("Close");
  pop_menu_style();
  ImGui::EndPopup();
}

void terminal_tab(TerminalPanel& panel, const TabSnapshot& tab, const TerminalViewColours& c,
                  TabStripClicks& clicks) {
  ImFont* font = ImGui::GetFont();
  const float width = terminal_tab_width(tab.name);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect bb(at, ImVec2(at.x + width, at.y + kTabHeight));
  const ImGuiID id = ImGui::GetID(("term_tab" + std::to_string(tab.id)).c_str());
  // Room is taken before the clipping test, so a tab scrolled out of view still keeps its place in
  // the row.
  ImGui::ItemSize(bb);
  if (!ImGui::ItemAdd(bb, id)) return;
  probe_last_item("term_tab:" + tab.name);
  bool hovered = false;
  bool held = false;
  // Reports a click for either button, which is why the left release is tested separately below.
  const bool clicked = ImGui::ButtonBehavior(
      bb, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const bool active = panel.active_session_id == tab.id;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    dl->AddRectFilled(bb.Min, bb.Max, im_colour(scale_color(c.widget, 0.22f)), 3.0f);
  }
  if (active) {
    dl->AddRectFilled(bb.Min, bb.Max, im_colour(scale_color(c.widget, 0.35f)), 3.0f);
    dl->AddLine(ImVec2(bb.Min.x + 2, bb.Max.y - 1), ImVec2(bb.Max.x - 2, bb.Max.y - 1), im_colour(c.accent),
                1.5f);
  }
  const ImVec2 extent = font->CalcTextSizeA(kTabTextSize, FLT_MAX, 0.0f, tab.name.c_str());
  // The last 20 px stay free for the close box: with a right edge at 100 the name is cut at 80 and
  // the box spans 83 to 97.
  dl->PushClipRect(bb.Min, ImVec2(bb.Max.x - 20, bb.Max.y), true);
  dl->AddText(font, kTabTextSize, ImVec2(bb.Min.x + 6, bb.Min.y + (kTabHeight - extent.y) / 2),
              im_colour(active ? c.strong_text : c.text), tab.name.c_str());
  dl->PopClipRect();

  // The close box, on a hovered or active tab.
  bool over_close = false;
  if (hovered || active) {
    const ImVec2 centre(bb.Max.x - 10, bb.Min.y + kTabHeight / 2);
    const ImRect box(ImVec2(centre.x - 7, centre.y - 7), ImVec2(centre.x + 7, centre.y + 7));
    probe_rect("term_tab_close:" + tab.name, Rect{box.Min.x, box.Min.y, box.Max.x, box.Max.y});
    // The box is not an item of its own. The tab's button takes the press, and the mouse position
    // at the release decides between closing and selecting.
    over_close = hovered && box.Contains(ImGui::GetIO().MousePos);
    if (over_close) dl->AddCircleFilled(centre, 6.0f, im_colour(c.widget));
    const std::string glyph = icon(kCloseTabGlyph);
    const ImVec2 g = font->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, glyph.c_str());
    dl->AddText(font, 10.0f, ImVec2(centre.x - g.x / 2, centre.y - g.y / 2), im_colour(c.weak_text),
                glyph.c_str());
  }

  const ImGuiIO& io = ImGui::GetIO();
  if (clicked && io.MouseReleased[0]) {
    if (over_close) {
      clicks.close = tab.id;
    } else {
      clicks.clicked = tab.id;
    }
  }
  if (hovered && !over_close && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
    clicks.start_rename = tab.id;
  if (hovered && io.MouseReleased[1]) ImGui::OpenPopup(tab_menu_id(tab.id).c_str());
  tab_menu(tab, clicks);
}

}  // namespace

void show_terminal_tabs(TerminalPanel& panel, const TerminalViewColours& colours) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  const float row_top = ImGui::GetCursorScreenPos().y;
  // A snapshot: the clicks change the list only after every tab is drawn.
  std::vector<TabSnapshot> tabs;
  tabs.reserve(panel.sessions.size());
  for (const TerminalSession& s : panel.sessions) tabs.push_back({s.id, s.name});

  TabStripClicks clicks;
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 22));  // the row is at least 22 high
  ImGui::SameLine(0, 0);
  bool first = true;
  for (const TabSnapshot& tab : tabs) {
    if (!first) ImGui::SameLine();
    first = false;
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + 1));
    if (panel.renaming_session_id == tab.id) {
      rename_field(panel, tab.id, clicks);
    } else {
      terminal_tab(panel, tab, colours, clicks);
    }
  }
  // 1.
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + 1));
  clicks.new_tab = frameless_icon_button(kNewTabGlyph, "New terminal");
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  // Without this reset, a second rename of the same tab would find its id still stored and not
  // take the keyboard.
  if (!panel.renaming_session_id) ImGui::GetStateStorage()->SetInt(ImGui::GetID("term_rename_focused"), -1);
  apply_tab_strip_clicks(panel, clicks);
}

}  // namespace mossvane
