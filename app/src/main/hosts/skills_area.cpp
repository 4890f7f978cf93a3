#include "main/hosts/skills_area.hpp"

#include <imgui.h>

#include "agent_panel/connections.hpp"
#include "main/hosts/lend_services.hpp"
#include "skills_tab/capabilities_view.hpp"

namespace mossvane {

namespace {

// The provider the next run would use: the chosen account by its label (or
// provider), else the subscription provider; none while no model is
// connected at all.
std::string run_provider_name(AgentPanel& panel) {
  if (!has_connected_model(panel)) return {};
  if (panel.selected_account) {
    for (const Account& account : panel.accounts) {
      if (account.id != panel.selected_account->account_id) continue;
      return account.label.empty() ? account.provider : account.label;
    }
  }
  return std::string(to_string(panel.provider));
}

}  // namespace

void draw_skills_area(App& app, const Rect& area) {
  const SkillsTabJobs jobs =
      lend_panel_jobs<SkillsTabState>(app, [](App& a) -> SkillsTabState& { return a.skills_tab; });
  static const CapabilityServices services = default_capability_services();
  ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 8.0f));
  ImGui::BeginChild("main_skills", ImVec2(area.x1 - area.x0, area.y1 - area.y0), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  show_skills_page(app.skills_tab, jobs, services, app.workspace_view.workspace_path,
                   run_provider_name(app.agent_panel));
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace mossvane
