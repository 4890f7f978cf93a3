/*
 * Draws the console as a strip along the bottom of the given area while it is open, and passes on
 * clicks that may collapse it. One rectangle serves both ends: it places the child window and then
 * tells the outside-click check what counts as inside. Requests to open a task in chat are
 * forwarded whether the console is open or not, after the strip has been drawn.
 */
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "dockable_overlay/click_away.hpp"
#include "main/focus.hpp"
#include "main/frame_parts.hpp"
#include "terminal_panel/terminal_dock.hpp"
#include "terminal_panel/terminal_view.hpp"
#include "widgets/paint.hpp"

namespace mossvane {

namespace {

// What the toolkit saw of the primary button this frame.
PrimaryButtonFrame primary_button_frame() {
  // Gives the release together with how far the press travelled, so a click can be told from a
  // drag. ImGui keeps that distance squared, so the threshold is squared too: 6 pixels compare as
  // 36.
  const ImGuiIO& io = ImGui::GetIO();
  const float threshold = io.MouseDragThreshold;
  return PrimaryButtonFrame{io.MouseReleased[0],
                            io.MouseDragMaxDistanceSqr[0] >= threshold * threshold,
                            {io.MousePos.x, io.MousePos.y}};
}

// The strip with the console's body, and the click elsewhere that
// collapses it.
void draw_open_console_strip(App& app, const FrameContext& ctx, const Rect& area) {
  TerminalPanel& panel = app.terminal;
  // A height of zero or less means none is set and takes a third of the area. The inner max keeps
  // the upper bound from falling below 1, which std::clamp needs. An area 600 high gives 200, and
  // a stored 900 is cut to 600.
  const float wanted = panel.dock_height > 0 ? panel.dock_height : area.height() / 3.0f;
  const float height = std::clamp(wanted, 1.0f, std::max(area.height(), 1.0f));
  const Rect strip{area.x0, area.y1 - height, area.x1, area.y1};

  TerminalViewContext view;
  view.workspace_root = app.workspace_view.workspace_path;
  view.input = &app.frame.input;
  view.font = ctx.terminal_font;
  view.colours = terminal_view_colours(app.active_theme);
  const std::vector<BackgroundJobSummary> jobs = workspace_background_jobs(panel, view.workspace_root);

  ImGui::SetCursorScreenPos(im_min(strip));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::ColorConvertU32ToFloat4(im_colour(view.colours.background)));
  ImGui::BeginChild("console_strip", ImVec2(strip.width(), strip.height()), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  show_terminal_host(panel, view, jobs);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();

  collapse_console_on_outside_click(panel, primary_click_pos(primary_button_frame()),
                                    OverlayRect{strip.x0, strip.y0, strip.x1, strip.y1});
}

}  // namespace

void draw_console_strip(App& app, const FrameContext& ctx, const Rect& area) {
  TerminalPanel& panel = app.terminal;
  if (panel.console_open) draw_open_console_strip(app, ctx, area);
  // A task's "Open in chat" reaches the pump in the frame it was clicked.
  forward_open_in_chat(app);
}

}  // namespace mossvane
