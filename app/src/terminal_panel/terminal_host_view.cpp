/*
 * Lays out the terminal console for one frame as stacked bands inside a child window. The header
 * band comes first, then the panel's tab flag picks either the task list or the tab strip with the
 * canvas below it. Edge lines are drawn after the band they belong to, because the band paints its
 * own fill and would otherwise cover them.
 */
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "terminal_panel/console_view.hpp"
#include "terminal_panel/terminal_view.hpp"
#include "widgets/chrome_colours.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"

namespace mossvane {

namespace {

constexpr float kTabLabelSize = 12.0f;

// An attached panel gets its lines shortened by 8 at both ends: with x0 = 0 and x1 = 160 the line
// runs from 8 to 152.
void edge_line(float y, float height, float x0, float x1, bool attached, Rgba colour) {
  const float inset = attached ? 8.0f : 0.0f;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x0 + inset, y), ImVec2(x1 - inset, y + height),
                                            im_colour(colour));
}

}  // namespace

TerminalViewColours terminal_view_colours(const ThemeSpec& theme) {
  const ChromeColours chrome = chrome_colours(theme);
  const ThemeVisuals visuals = theme_visuals(theme);
  TerminalViewColours c;
  c.header_fill = chrome.card;
  c.toolbar_fill = chrome.panel_fill;
  c.separator = chrome.separator;
  c.accent = chrome.accent;
  c.background = visuals.extreme_bg;
  c.text = chrome.text;
  c.weak_text = chrome.weak_text;
  c.strong_text = chrome.strong_text;
  c.widget = chrome.widget_fill;
  c.focus_ring = chrome.accent;
  return c;
}

bool terminal_tab_label(const char* text, bool selected, const TerminalViewColours& colours) {
  ImFont* font = ImGui::GetFont();
  const ImVec2 size = font->CalcTextSizeA(kTabLabelSize, FLT_MAX, 0.0f, text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImGuiID id = ImGui::GetID(text);
  const ImRect bb(at, ImVec2(at.x + size.x, at.y + size.y));
  // Space is reserved before the clipping test, so a label scrolled out of sight still takes its
  // place in the layout. The text doubles as the ID, so two labels in one ID scope need different
  // texts.
  ImGui::ItemSize(bb);
  if (!ImGui::ItemAdd(bb, id)) return false;
  probe_last_item(text);
  bool hovered = false;
  bool held = false;
  const bool clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddText(font, kTabLabelSize, at, im_colour(selected ? colours.strong_text : colours.weak_text), text);
  if (selected) {
    // The underline sits 3 to 5 below the text, outside the item's box, so it adds no height to
    // the layout and takes no clicks.
    dl->AddRectFilled(ImVec2(bb.Min.x, bb.Max.y + 3), ImVec2(bb.Max.x, bb.Max.y + 5),
                      im_colour(colours.accent));
  }
  return clicked;
}

void show_terminal_host(TerminalPanel& panel, const TerminalViewContext& ctx,
                        const std::vector<BackgroundJobSummary>& jobs) {
  const TerminalViewColours& c = ctx.colours;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // 1.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  // The floors also keep a size of 0 from reaching BeginChild, which would read it as all the
  // remaining space.
  const float width = std::max(avail.x, 160.0f);
  const float height = std::max(avail.y, 120.0f);
  ImGui::BeginChild("terminal_host", ImVec2(width, height), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const float x0 = top_left.x;
  const float x1 = x0 + width;

  // 2.
  const float header_top = ImGui::GetCursorScreenPos().y;
  const float header_bottom =
      host_band(c.header_fill, ImVec2(6, 5), [&] { show_console_header(c.accent, panel, jobs, c); });
  edge_line(header_top, 2, x0, x1, panel.attached, c.accent);
  edge_line(header_bottom - 1, 1, x0, x1, panel.attached, c.separator);

  // Read after the header has run, so a tab change made there shows in the same frame.
  if (panel.tasks_tab_selected) {
    // 3.
    if (jobs.empty()) {
      show_no_tasks_hint(c);
    } else {
      show_tasks_header(panel, jobs.size(), finished_job_count(jobs), panel.loaded_root);
      ImGui::Dummy(ImVec2(0, 2));
      ImGui::BeginChild("terminal_tasks", ImVec2(0, 0), false);
      show_task_list_body(panel, jobs, ctx.workspace_root, c);
      ImGui::EndChild();
    }
  } else {
    // 4.
    const float strip_bottom = host_band(c.toolbar_fill, ImVec2(4, 2), [&] { show_terminal_tabs(panel, c); });
    edge_line(strip_bottom - 1, 1, x0, x1, panel.attached, c.separator);
    show_terminal_canvas(panel, ctx);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace mossvane
