#include "main/skills_area.hpp"

#include <imgui.h>

#include "main/lend_services.hpp"
#include "skills_tab/capabilities_view.hpp"

namespace mossvane {

void draw_skills_area(App& app, const Rect& area) {
  const SkillsTabJobs jobs =
      lend_panel_jobs<SkillsTabState>(app, [](App& a) -> SkillsTabState& { return a.skills_tab; });
  static const CapabilityServices services = default_capability_services();
  ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 8.0f));
  ImGui::BeginChild("main_skills", ImVec2(area.x1 - area.x0, area.y1 - area.y0), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  // Tool calling is the same for every provider the window offers; the
  // checklist names the default one.
  show_skills_page(app.skills_tab, jobs, services, app.workspace_view.workspace_path, "grok");
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace mossvane
