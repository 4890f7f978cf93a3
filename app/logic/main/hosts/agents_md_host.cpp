/*
 * Writes the workspace's AGENTS.md on a job and reports progress and result as notices in the
 * agent panel's session. Success also brings the file up in the editor.
 */
#include "main/hosts/agents_md_host.hpp"

#include "main/app.hpp"

namespace mossvane {

void generate_agents_md(App& app) {
  LiveSession& front = app.agent_panel.session;
  const std::optional<std::filesystem::path>& root = app.workspace_view.workspace_path;
  if (!root) {
    add_notice(front, kAgentsMdNoWorkspace);
    return;
  }
  add_notice(front, kAgentsMdGenerating);
  // The root is copied because the workspace may change while the job runs; the App is touched
  // again only in the message.
  const bool started = spawn_app_job(app, [root = *root, tx = app.message_tx, waker = app.waker]() mutable {
    AgentsMdOutcome outcome = write_agents_md(root);
    tx.send([outcome = std::move(outcome)](App& a) { apply_agents_md_outcome(a, outcome); });
    if (waker) waker->request_repaint();
  });
  // A job that never started is reported through the same path as a failed write.
  if (!started) {
    apply_agents_md_outcome(app, AgentsMdOutcome{AgentsMdOutcome::Kind::Failed, *root / "AGENTS.md",
                                                 "the job could not be started"});
  }
}

void apply_agents_md_outcome(App& app, const AgentsMdOutcome& outcome) {
  add_notice(app.agent_panel.session, agents_md_notice(outcome));
  if (outcome.kind == AgentsMdOutcome::Kind::Failed) return;
  // The hook is optional; the main view switches to the editor even without it.
  if (app.pump_hooks.open_file_in_editor)
    app.pump_hooks.open_file_in_editor(app, SidebarFileOpen{outcome.path});
  app.main_view = MainView::Editor;
}

}  // namespace mossvane
