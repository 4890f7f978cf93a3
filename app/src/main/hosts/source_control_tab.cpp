/*
 * Draws the source control tab's sidebar body and the change review page, both over the one
 * `workspace_view.scm` state and each with services built afresh on every call.
 */
#include "main/hosts/source_control_tab.hpp"

#include "main/hosts/portrait_host.hpp"
#include "main/hosts/source_control_host.hpp"
#include <imgui.h>

#include "source_control/change_review.hpp"
#include "source_control/graph_panel_view.hpp"
#include "source_control/scm_sidebar.hpp"

namespace mossvane {

void install_source_control_tab(App& app) {
  auto& body = app.sidebar_hooks.tabs[static_cast<std::size_t>(SidebarTab::SourceControl)];
  // A body already in the slot is kept, so a second call changes nothing.
  if (body) return;
  body = [](App& a, SidebarRequests&) {
    ScmServices services = source_control_services(a);
    // Comes before the graph panel is drawn; a frame without a texture cache skips it.
    if (TextureCache* uploads = frame_uploads()) upload_commit_avatars(a.workspace_view.scm, *uploads);
    ScmSidebarContext context;
    context.review_notes_row = show_review_notes_row;
    // Captures the local `services` by reference, so the callback must not be kept or called after
    // this body returns.
    context.graph_panel = [&services](SourceControlState& state, float height) {
      show_graph_panel(state, services, height);
    };
    context.graph_height_for = graph_panel_height_now;
    scm_sidebar(a.workspace_view.scm, services, context);
  };
}

void draw_change_review_area(App& app, const Rect& area) {
  ScmServices services = source_control_services(app);
  ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 8.0f));
  ImGui::BeginChild("main_change_review", ImVec2(area.x1 - area.x0, area.y1 - area.y0), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  show_change_review(app.workspace_view.scm, services, &app.frame.input);
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace mossvane
