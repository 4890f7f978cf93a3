/*
 * Joins the agent panel to the window through hooks that the installer sets on the app. On each
 * draw the app's state is gathered into a frame value, the panel draws from it and fills a
 * requests value, and those requests are then moved into the app's slots. The panel's drawing thus
 * reaches the file and Remember slots through that one step after it.
 */
#include "main/hosts/agent_panel_host.hpp"

#include <string>
#include <utility>

#include "agent_panel/agent_panel_frame.hpp"
#include "agent_panel/agent_panel_view.hpp"
#include "agent_panel/queued_prompts.hpp"
#include "hub/rewind_dialog.hpp"
#include "main/frame/panel_actions.hpp"
#include "main/hosts/portrait_host.hpp"
#include "source_control/change_row_painters_source.hpp"

namespace mossvane {

bool draw_agent_panel_host(App& app) {
  // The focused agent's picture needs the window's texture cache (none in
  // headless frames).
  std::optional<TextureRef> agent_avatar;
  if (TextureCache* uploads = frame_uploads()) agent_avatar = focused_agent_picture(app, *uploads);
  // Built anew for each draw and partly borrowed: `input` and `open_url` point back into `app`.
  // Without settings the chrome is not suppressed, and without a workspace the git status is null
  // whatever the source control view holds.
  const AgentPanelFrame frame{
      .agent_model = app.hub.panel_agent_model,
      .permission_mode = app.hub.panel_permission_mode,
      .dropped_files = app.frame.dropped_files,
      .window_focused = app.frame.window_focused,
      .suppress_chrome = app.settings && app.settings->snapshot()->reduced_effects,
      .workspace = app.workspace_view.workspace_path,
      .settings = app.settings ? app.settings->snapshot() : nullptr,
      .waker = app.waker,
      .open_url = [&app](std::string url) { open_address_with_desktop(app, std::move(url)); },
      .input = &app.frame.input,
      .campaign_planner_available = static_cast<bool>(app.pump_hooks.campaign_planner),
      .portraits = app.portrait_slots,
      .agent_avatar = agent_avatar,
      .git_status = app.workspace_view.workspace_path ? app.workspace_view.scm.status : nullptr,
  };
  AgentPanelRequests requests;
  // Built at the first draw and kept, so the pointer handed to the panel stays valid from frame to
  // frame.
  static const ChangeRowPainters change_painters = source_control_change_painters();
  const bool sent = draw_agent_panel(app.agent_panel, frame, requests, &change_painters);
  apply_agent_panel_requests(app, std::move(requests));
  return sent;
}

// Writes a slot just when something was asked for, so a quiet frame leaves a pending request
// alone. A second file replaces one not yet taken, and the Remember flag is raised here but not
// lowered.
void apply_agent_panel_requests(App& app, AgentPanelRequests requests) {
  if (requests.open_file) app.hub.open_file_request = std::move(requests.open_file);
  if (requests.open_remember) app.session.remember_open = true;
}

void install_agent_panel_view(App& app) {
  app.pump_hooks.agent_ui = [](App& a) { return draw_agent_panel_host(a); };
  // The operator's avatar and the panel's floating windows, once, at the
  // rail's bottom.
  app.draw_hooks.show_queued_prompts = [](App& a) {
    // Mode and portrait are copied into the panel first, because the call below receives the panel
    // itself.
    a.agent_panel.permission_mode = a.hub.panel_permission_mode;
    a.agent_panel.operator_portrait = a.portrait_slots.operator_file;
    QueuedPromptsEnv env;
    env.workspace = a.workspace_view.workspace_path;
    env.agent_model = a.hub.panel_agent_model;
    env.gui.waker = a.waker;
    const Rect avatar = show_queued_prompts(a.agent_panel, env);
    note_tour_target_rect(a.tour, TourTarget::ProfileButton, avatar);
  };
  app.pump_hooks.show_rewind_dialog = [](App&, bool running, const std::vector<CheckpointEntry>& entries,
                                         const std::vector<RewindTarget>& targets, RewindOutputs& out) {
    show_rewind_modal(running, entries, targets, out);
  };
}

}  // namespace mossvane
