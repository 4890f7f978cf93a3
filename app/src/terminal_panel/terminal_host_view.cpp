#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "terminal_panel/terminal_view.hpp"
#include "widgets/chrome_colours.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/paint.hpp"

namespace mossvane {

namespace {

constexpr float kTabLabelSize = 12.0f;

void edge_line(float y, float height, float x0, float x1, bool attached, Rgba colour) {
  const float inset = attached ? 8.0f : 0.0f;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x0 + inset, y), ImVec2(x1 - inset, y + height),
                                            im_colour(colour));
}

std::string job_state_text(const BackgroundJobSummary& job) {
  switch (job.state) {
    case JobState::Running:
      return "running";
    case JobState::Exited:
      return "exited " + std::to_string(job.exit_code.value_or(0));
    case JobState::Ended:
      return "ended";
  }
  return "";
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
  const float width = std::max(avail.x, 160.0f);
  const float height = std::max(avail.y, 120.0f);
  ImGui::BeginChild("terminal_host", ImVec2(width, height), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const float x0 = top_left.x;
  const float x1 = x0 + width;

  // 2. The header row; until the console's own header comes, the two tabs.
  const float header_top = ImGui::GetCursorScreenPos().y;
  const float header_bottom = host_band(c.header_fill, ImVec2(6, 5), [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14, 0));
    if (terminal_tab_label("TERMINAL", !panel.tasks_tab_selected, c)) {
      panel.tasks_tab_selected = false;
      panel.focus_request = true;
    }
    ImGui::SameLine();
    if (terminal_tab_label("TASKS", panel.tasks_tab_selected, c)) panel.tasks_tab_selected = true;
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 5));
  });
  edge_line(header_top, 2, x0, x1, panel.attached, c.accent);
  edge_line(header_bottom - 1, 1, x0, x1, panel.attached, c.separator);

  if (panel.tasks_tab_selected) {
    // 3. A plain list until the tasks view comes.
    if (jobs.empty()) {
      ImGui::Dummy(ImVec2(0, 8));
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8);
      ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(im_colour(c.weak_text)), "No background tasks.");
    } else {
      ImGui::Dummy(ImVec2(0, 2));
      ImGui::BeginChild("terminal_tasks", ImVec2(0, 0), false);
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 6));
      for (const BackgroundJobSummary& job : jobs) {
        ImGui::SetCursorPosX(8);
        ImGui::TextUnformatted((job.command + "  (" + job_state_text(job) + ")").c_str());
      }
      ImGui::PopStyleVar();
      ImGui::EndChild();
    }
  } else {
    // 4. The tab strip (the tabs' names until the strip itself comes), then
    // the canvas.
    const float strip_bottom = host_band(c.toolbar_fill, ImVec2(4, 2), [&] {
      bool first = true;
      for (const TerminalSession& s : panel.sessions) {
        if (!first) ImGui::SameLine(0, 12);
        first = false;
        const bool active = panel.active_session_id == s.id;
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(im_colour(active ? c.strong_text : c.weak_text)),
                           "%s", s.name.c_str());
      }
    });
    edge_line(strip_bottom - 1, 1, x0, x1, panel.attached, c.separator);
    show_terminal_canvas(panel, ctx);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace mossvane
