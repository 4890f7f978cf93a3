/*
 * Draws the memory centre as a child window filling the given rectangle, then forwards the
 * requests it left in the shared tab state. In frames where the centre is hidden, the trimming
 * function looks after its activity log instead.
 */
#include "main/hosts/memory_centre_host.hpp"

#include <imgui.h>

#include "main/hosts/memory_host.hpp"
#include "memory/brain_view/brain_pulses.hpp"
#include "memory/memory_centre_view.hpp"

namespace mossvane {

bool draw_memory_centre_area(App& app, const Rect& area) {
  ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
  // The child takes its padding at BeginChild, so the style is popped right after it and does not
  // reach windows nested inside.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
  ImGui::BeginChild("main_memory_centre", ImVec2(area.x1 - area.x0, area.y1 - area.y0), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                        ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  const bool still = app.frame.effects_pause_until > ImGui::GetTime();
  MemoryCentreHost host;
  host.zoom_delta = app.frame.zoom_delta;
  show_memory_centre(app.memory_tab, memory_tab_jobs(app), app.workspace_view.workspace_path, still, host);
  ImGui::EndChild();
  forward_memory_tab_requests(app.memory_tab, app.hub.actions);
  return true;
}

void trim_hidden_brain_activity(App& app) {
  MemoryCentreState& centre = app.memory_tab.centre;
  // At frame 100, a centre last drawn at 99 counts as shown and is left alone; one last drawn at
  // 98 is trimmed.
  if (centre.drawn_frame >= ImGui::GetFrameCount() - 1) return;
  const std::optional<std::filesystem::path>& workspace = app.workspace_view.workspace_path;
  if (!workspace) return;
  // The key is worked out again only when the workspace changes.
  if (centre.activity_key_for != *workspace) {
    centre.activity_key = brain_activity_key(*workspace);
    centre.activity_key_for = *workspace;
  }
  idle_brain_activity(centre, centre.activity_key, brain_activity_now());
}

}  // namespace mossvane
