/*
 * Connects the source control panel to the application in both directions. Going in, the installer
 * fills the function slots of the session, the pump and the drawing side, and operations that
 * start work build a fresh services record from the application when they are called. Coming back,
 * a worker's message is checked against the open folder, may end the preparing indicator, and is
 * then handed on to change the panel's state.
 */
#include "main/hosts/source_control_host.hpp"

#include "main/hosts/lend_services.hpp"
#include "source_control/file_diff.hpp"
#include "source_control/graph_panel.hpp"

namespace mossvane {

namespace fs = std::filesystem;

ScmServices source_control_services(App& app) {
  ScmServices services;
  services.jobs = lend_panel_jobs<SourceControlState>(
      app, [](App& a) -> SourceControlState& { return a.workspace_view.scm; });
  lend_file_diffs(services);
  services.web_host = app.agent_panel.gh_cli.web_host;
  // Read from the current snapshot on each call, so a changed setting takes effect with the next
  // services record. Without a settings store the field keeps its default.
  if (app.settings) services.avatars.base_url = app.settings->snapshot()->commit_avatar_base_url;
  lend_commit_graph(services);
  return services;
}

void apply_scm_message(App& app, ScmMessage message) {
  WorkspaceView& view = app.workspace_view;
  // A result still arriving for the folder shown before does not count.
  if (message.root.empty() || (view.scm.workspace_root && message.root.lexically_normal() ==
                                                              view.scm.workspace_root->lexically_normal()))
    view.preparing = false;
  // The message is handed on even if its root did not match; the test above decides only about the
  // indicator. It is moved last because that test still reads its root.
  ScmServices services = source_control_services(app);
  run_scm_worker_ops(view.scm, services, std::move(message));
}

// Fills only empty slots, so calling it again changes nothing. The functions capture nothing and
// work on the application they are given.
void install_source_control(App& app) {
  WorkspaceServices& session = app.session.services;
  if (!session.start_source_control) {
    session.start_source_control = [](App& a, WorkspaceView& view, const fs::path& root) {
      ScmServices services = source_control_services(a);
      start_source_control(view.scm, services, root);
    };
  }
  if (!session.apply_scm_message) session.apply_scm_message = apply_scm_message;

  PumpHooks& pump = app.pump_hooks;
  if (!pump.start_scm_sync) {
    pump.start_scm_sync = [](App& a) {
      ScmServices services = source_control_services(a);
      // The status is null until one has been loaded, which counts as having no upstream.
      const auto& status = a.workspace_view.scm.status;
      start_sync(a.workspace_view.scm, services, status && status->upstream.has_value());
    };
  }
  if (!pump.commit_staged) {
    pump.commit_staged = [](App& a, const std::string& message) {
      ScmServices services = source_control_services(a);
      // The commit call takes no text of its own, so the message has to be in the state before it.
      a.workspace_view.scm.commit_message = message;
      start_commit(a.workspace_view.scm, services);
    };
  }
  if (!pump.refresh_git_status) {
    pump.refresh_git_status = [](App& a) {
      ScmServices services = source_control_services(a);
      refresh_git_status(a.workspace_view.scm, services);
    };
  }
  if (!pump.open_change_review_file) {
    pump.open_change_review_file = [](App& a, const fs::path& path, bool staged) {
      // The generic form uses forward slashes on every platform, so a\b.cpp on Windows is passed
      // as a/b.cpp.
      ScmServices services = source_control_services(a);
      open_change_review_file(a.workspace_view.scm, services, path.generic_string(), staged);
    };
  }
  if (!pump.set_review_findings) {
    pump.set_review_findings = [](App& a, const std::vector<ReviewFinding>& findings) {
      // Replaces the whole list; earlier findings are not merged in.
      a.workspace_view.scm.review_findings = findings;
    };
  }
  if (!pump.clear_change_review_selection) {
    pump.clear_change_review_selection = [](App& a) { clear_change_review_selection(a.workspace_view.scm); };
  }
  if (!pump.reload_change_review) {
    pump.reload_change_review = [](App& a) {
      ScmServices services = source_control_services(a);
      request_file_diff(a.workspace_view.scm, services, true);
    };
  }
  // A separate slot from the pump's, with the same effect, so filling one beforehand does not keep
  // the other from being installed.
  if (!app.draw_hooks.clear_change_review_selection) {
    app.draw_hooks.clear_change_review_selection = [](App& a) {
      clear_change_review_selection(a.workspace_view.scm);
    };
  }
}

}  // namespace mossvane
