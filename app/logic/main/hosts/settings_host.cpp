/*
 * Builds the settings window's view from the application and turns what the window asked for into
 * work on other panels. The view context carries a request record that the window fills, and
 * carrying out that record later changes the composer, dialogs, hooks or editor. Slow work goes to
 * application jobs: the update jobs report through their own sender, while the purge sends back a
 * function that is run with the application and writes into the window's state.
 */
#include "main/hosts/settings_host.hpp"

#include <fmt/format.h>

#include <utility>

#include "agent_panel/conversations.hpp"
#include "main/dialogs/feedback.hpp"
#include "main/hosts/lend_services.hpp"
#include "main/hosts/theme_host.hpp"
#include "settings/maintenance.hpp"

namespace mossvane {

namespace fs = std::filesystem;

PanelJobs<SettingsWindowState> settings_window_jobs(App& app) {
  return lend_panel_jobs<SettingsWindowState>(
      app, [](App& a) -> SettingsWindowState& { return a.settings_window; });
}

SettingsViewContext settings_view_context(App& app, SettingsRequests& requests) {
  WorkspaceSessionState& session = app.session;
  return SettingsViewContext{
      .state = app.settings_window,
      .settings = app.settings,
      .jobs = settings_window_jobs(app),
      .theme = app_theme_selection(app),
      .workspace_path = app.workspace_view.workspace_path,
      .update_status = app.update_status,
      .backup_running = session.backup_job_running,
      .backup_status = session.backup_status,
      .last_backup_folder = session.last_backup_folder,
      .restart_needed = session.restart_needed,
      .requests = requests,
  };
}

void hand_prompt_to_agent(App& app, std::string prompt) {
  app.agent_panel.session.composer_text = std::move(prompt);
  app.agent_panel.composer_focus_request = true;
  // Without a settings store the text and the focus request are still set; only the panel's
  // visibility stays as it was.
  if (app.settings) app.settings->update([](Settings& s) { s.agent_panel_visible = true; });
}

void run_transcript_purge(App& app) {
  SettingsWindowState& state = app.settings_window;
  // Cleared ahead of the checks, so a refused purge also ends the confirmation step.
  state.purge_confirming = false;
  // While a purge is out, a second request returns here and leaves the first one's message in
  // place.
  if (!app.workspace_view.workspace_path || state.purge_running) return;
  const fs::path root = *app.workspace_view.workspace_path;
  const std::uint8_t agents = project_agent_state(app.agent_panel, root);
  if (app.agent_panel.session.running || agents == 1 || agents == 2) {
    state.purge_message = "Stop the run on this project first.";
    return;
  }
  // Deleting files waits on the disk: a job does it, and the window shows
  // the result when it comes back.
  state.purge_running = true;
  state.purge_message = "Purging saved chat transcripts\u2026";
  // The job captures copies of the folder, the sender and the waker, not the application, whose
  // state belongs to the interface thread. The window's state is reached only inside the function
  // it sends back.
  const bool spawned = spawn_app_job(app, [root, tx = app.message_tx, waker = app.waker]() mutable {
    Result<std::size_t> purged = purge_transcript_files(root);
    tx.send([root, purged = std::move(purged)](App& a) {
      SettingsWindowState& s = a.settings_window;
      // Cleared before the result is looked at, so that a failed purge can be tried again.
      s.purge_running = false;
      if (!purged) {
        s.purge_message = "Purge failed: " + purged.error().text();
        return;
      }
      // The next save starts a new session file instead of rewriting the
      // purged one (the conversation of another project is left alone).
      if (a.workspace_view.workspace_path == root && !a.agent_panel.session.running)
        reset_conversation(a.agent_panel, /*keep_session_id=*/false);
      // Set even when the conversation was not reset, because the files of the captured folder are
      // gone whichever workspace is open by now.
      s.purge_message = fmt::format("Purged {} transcript file(s).", *purged);
    });
    // Asked for after the send, so the frame it causes finds the result already queued.
    if (waker) waker->request_repaint();
  });
  // A job that never started sends nothing back, so the flag has to be dropped here; left set, it
  // would make later purges return at the check at the top.
  if (!spawned) {
    state.purge_running = false;
    state.purge_message = "Purge failed: the app is shutting down.";
  }
}

// The requests are independent tests, not alternatives: one record can carry several and they are
// acted on in this order.
void carry_out_settings_requests(App& app, const SettingsRequests& requests) {
  if (requests.agent_prompt) hand_prompt_to_agent(app, *requests.agent_prompt);
  if (requests.open_report) {
    open_bug_report(app.bug_report);
  }
  if (requests.open_release_notes) app.frame.release_notes_open = true;
  // The hook is a slot that may be empty, in which case the request does nothing.
  if (requests.screenshot && app.draw_hooks.request_screenshot) app.draw_hooks.request_screenshot(app);
  if (requests.check_for_updates) {
    app.update_status = UpdateStatus{UpdateState::Checking, {}};
    (void)spawn_app_job(app, [tx = app.update_tx, waker = app.waker] { run_update_check(tx, *waker); });
  }
  if (requests.download_update) {
    app.update_status = UpdateStatus{UpdateState::Downloading, {}};
    (void)spawn_app_job(app, [tx = app.update_tx, waker = app.waker] { run_update_download(tx, *waker); });
  }
  if (requests.purge_transcripts) run_transcript_purge(app);
  if (requests.open_theme_file) open_theme_in_editor(app, *requests.open_theme_file);
}

}  // namespace mossvane
