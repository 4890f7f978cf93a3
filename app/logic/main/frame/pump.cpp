/*
 * Runs the pass that joins background work, settings and the interface for one frame. The main
 * function walks a fixed list of steps: it mirrors the settings into the agent panel, serves
 * requests from the phone, the panels and the terminal, and writes the panel's own changes back.
 * Requests are emptied as they are read, so one posted before its step is served in the same pass
 * and a later one waits for the next. Settings are read as snapshots, and a new one is taken where
 * earlier steps may have saved changes.
 */
#include "main/frame/pump.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/phone_run_controls.hpp"
#include "dockable_overlay/click_away.hpp"
#include "editor/editor_lsp.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "main/app.hpp"
#include "main/frame/focus.hpp"
#include "main/frame/panel_actions.hpp"
#include "main/workspace/project_list.hpp"
#include "main/dialogs/rewind.hpp"
#include "main/hosts/source_control_host.hpp"
#include "main/workspace/upkeep.hpp"
#include "main/workspace/workspace_session.hpp"
#include "terminal_panel/terminal_dock.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// Without a settings store the edit is dropped, so callers needn't test for one.
void save(App& app, const std::function<void(Settings&)>& edit) {
  if (app.settings) app.settings->update(edit);
}

// Falls back to default settings when there is no store, so callers always have something to read.
// A snapshot held across a save doesn't show the new values; call this again for those.
std::shared_ptr<const Settings> current(const App& app) {
  return app.settings ? app.settings->snapshot() : std::make_shared<const Settings>();
}

// Copies settings down into the panel on each pass, so a panel field changed without a matching
// write-back is overwritten on the next one.
void mirror_settings(AgentPanel& p, const Settings& s) {
  // While the flag is set the panel holds a newer size and collapsed state than the settings do.
  // Copying here would undo the user's change before the pump saves it.
  if (!p.vexil_dirty) {
    p.vexil_size = s.vexil_size;
    p.vexil_collapsed = s.vexil_collapsed;
  }
  p.mission_auto_continue = s.mission_auto_continue;
  p.agent_handles_campaigns = s.agent_handles_campaigns;
  p.agent_publishes_team_memory = s.agent_publishes_team_memory;
  p.busy_send_mode = s.busy_send_mode;
  p.manual_agent_pick = s.manual_agent_pick;
  // Capped before the cast from unsigned to signed: 3000000000 becomes 2147483647, where a plain
  // cast would give a negative timeout.
  p.ask_timeout_secs = static_cast<std::int32_t>(std::min<std::uint32_t>(
      s.ask_timeout_secs, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())));
  p.sandbox_mode = s.sandbox_mode;
}

void mirror_panel_settings(AgentPanel& p, const Settings& s) {
  p.command_approval = s.command_approval;
  p.edit_review = s.edit_review;
  p.first_edit_review = s.review_first_edit;
  p.quality_gate = s.quality_gate;
  p.ci_auto_fix = s.ci_auto_fix;
  p.auto_draft_pr_on_campaign_finish = s.auto_draft_pr_on_campaign_finish;
  p.worktree_isolation = s.worktree_isolation;
  // The setting has 64 bits and the panel's field 32. Without the cap a value of 4294967296 would
  // be cut down to 0; with it the result is 4294967295.
  p.mission_concurrency = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(s.mission_concurrency, std::numeric_limits<std::uint32_t>::max()));
  p.console_intro_seen = s.console_intro_seen;
}

// A hook that is set takes the place of the plain switch_workspace; the two never both run.
void switch_to(App& app, const fs::path& folder) {
  if (app.pump_hooks.switch_workspace) {
    app.pump_hooks.switch_workspace(app, folder);
  } else {
    switch_workspace(app, folder);
  }
}

// Calls a hook if it is set and ignores its result. The arguments are evaluated either way, and a
// hook whose answer matters has to be tested and called by hand, as agent_ui and run_in_terminal
// are.
template <class F>
void call(const F& hook, App& app, auto&&... args) {
  if (hook) hook(app, std::forward<decltype(args)>(args)...);
}

// The Change Review pane in front, on the Source Control tab.
void show_change_review(App& app) {
  // The tab has to change together with the view: change_review_requests puts the editor back
  // whenever Change Review is in front on another tab.
  app.sidebar_tab = SidebarTab::SourceControl;
  app.frame.strip.sidebar_visible = true;
  app.main_view = MainView::ChangeReview;
}

// Serves the phone's requests in the order sync, stage all, commit, so staging is started before a
// commit that arrived with it. Each request is moved out inside the callback and acted on after
// take_some returns.
void phone_source_control(App& app) {
  const std::shared_ptr<RemoteHub>& hub = app.agent_panel.remote_hub;
  if (!hub) return;
  bool sync = false;
  hub->take_some([&](PhoneRequests& r) { sync = std::exchange(r.sync_source_control, false); });
  if (sync) call(app.pump_hooks.start_scm_sync, app);
  bool stage_all = false;
  hub->take_some([&](PhoneRequests& r) { stage_all = std::exchange(r.stage_all_source_control, false); });
  // The flag is already spent at this point, so without a workspace the request to stage
  // everything is dropped, not kept until a folder opens.
  if (stage_all && app.workspace_view.workspace_path) {
    ScmServices services = source_control_services(app);
    start_stage_all(app.workspace_view.scm, services);
  }
  std::optional<std::string> message;
  hub->take_some([&](PhoneRequests& r) { message = std::exchange(r.commit_message, std::nullopt); });
  if (message) call(app.pump_hooks.commit_staged, app, *message);
}

// Several requests can be served in one pass, and the last one to set the main view wins. A file
// and a diff from the composer's drawer, for example, both open, but Change Review ends up in
// front.
void view_requests(App& app) {
  HubState& hub = app.hub;
  if (std::optional<std::string> request = std::exchange(hub.open_file_request, std::nullopt)) {
    apply_open_file_request(app, *request);
  }
  if (std::optional<ReviewFileRequest> review = std::exchange(hub.review_file_request, std::nullopt)) {
    show_change_review(app);
    call(app.pump_hooks.refresh_git_status, app);
    call(app.pump_hooks.open_change_review_file, app, review->path, review->staged);
  }
  // Only the presence of the list is tested, so an empty list of findings still brings the pane
  // forward and replaces the findings set before.
  if (std::optional<std::vector<ReviewFinding>> findings =
          std::exchange(app.agent_panel.review_findings, std::nullopt)) {
    show_change_review(app);
    call(app.pump_hooks.set_review_findings, app, *findings);
    call(app.pump_hooks.clear_change_review_selection, app);
  }
  // The composer's Git changes drawer: a file, one file's diff, or the
  // whole review.
  if (std::optional<fs::path> file = std::exchange(app.agent_panel.open_file_request, std::nullopt))
    apply_open_file_request(app, file->string());
  if (std::optional<AgentPanel::DiffPreviewRequest> diff =
          std::exchange(app.agent_panel.diff_preview_request, std::nullopt)) {
    show_change_review(app);
    call(app.pump_hooks.refresh_git_status, app);
    call(app.pump_hooks.open_change_review_file, app, fs::path(diff->path), diff->staged);
  }
  // Taken in a statement of its own because the || below stops early. Written with this flag on
  // the left, a set flag would leave review_changes_requested behind for the next frame.
  const bool drawer_review = std::exchange(app.agent_panel.source_control_review_request, false);
  const bool panel_review = std::exchange(app.agent_panel.review_changes_requested, false) || drawer_review;
  // The hub's flag is exchanged first for the same reason. Up to three requests collapse into a
  // single refresh here.
  if (std::exchange(hub.review_refresh_request, false) || panel_review) {
    show_change_review(app);
    call(app.pump_hooks.refresh_git_status, app);
    call(app.pump_hooks.clear_change_review_selection, app);
  }
  // The agent panel's sign-in leaves its command line where views do.
  if (!hub.terminal_command_requests[0])
    hub.terminal_command_requests[0] = std::exchange(app.agent_panel.terminal_command, std::nullopt);
  // Each slot is emptied before its line runs, so a failed command isn't retried. If several fail,
  // the last error is the one left on the notice line. A sign-in command that found the first slot
  // taken stays in the panel until a later pass.
  for (std::optional<std::string>& slot : hub.terminal_command_requests) {
    std::optional<std::string> line = std::exchange(slot, std::nullopt);
    if (!line) continue;
    // An empty answer means that no error is known yet; a missing hook counts as an error. A line
    // that fails later is reported through command_error, read at the end of this function.
    std::optional<std::string> error =
        app.pump_hooks.run_in_terminal ? app.pump_hooks.run_in_terminal(app, *line)
                                       : std::optional<std::string>("Embedded terminal is not available.");
    if (error) hub.status_message = fmt::format("Couldn't open terminal: {}", *error);
  }
  // A revoked trust in the workspace's own language tools holds at once, not
  // from the next start of the servers.
  if (const auto revoked = std::exchange(app.settings_window.workspace_tools_revoked, std::nullopt)) {
    if (app.workspace_view.editor.workspace_root == *revoked) drop_workspace_tools(app.workspace_view.editor);
    // Warm projects keep editors of their own, so a revoked root has to be looked for in them as
    // well as in the current workspace.
    for (WorkspaceView& warm : app.warm_projects) {
      if (warm.editor.workspace_root == *revoked) drop_workspace_tools(warm.editor);
    }
  }
  // A line typed later, once the terminal's tab list was in, that failed.
  if (std::optional<std::string> late = std::exchange(app.terminal.command_error, std::nullopt))
    hub.status_message = fmt::format("Couldn't open terminal: {}", *late);
}

void chime(App& app, const Settings& s, std::span<const Tone> tones) {
  // The mute setting is copied just before the tones are played, so a change to it already holds
  // for this chime.
  app.audio.muted = s.vexil_muted;
  for (const Tone& t : tones) play_notification_tone(app.audio, t.duration_ms, t.frequency, t.amplitude);
}

}  // namespace

// Keeps the recents in their order and appends the warm roots not yet listed: recents A, B with
// warm roots B, C give A, B, C. The cut to kMaxRecentProjects comes last, so appended warm roots
// are the first to fall off a full list.
std::vector<std::string> rebuild_recent_projects(const std::vector<fs::path>& recents,
                                                 const std::vector<fs::path>& warm_roots) {
  std::vector<fs::path> list = recents;
  for (const fs::path& root : warm_roots) {
    // Compares against the growing list, so a folder that is warm twice is added once, and uses
    // same_folder instead of plain path equality.
    if (std::none_of(list.begin(), list.end(), [&](const fs::path& p) { return same_folder(p, root); })) {
      list.push_back(root);
    }
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size() && i < kMaxRecentProjects; ++i) out.push_back(list[i].string());
  return out;
}

// The terminal's pending values are first moved into the shared request slots, where they replace
// what was posted there, and then saved by the same branches as requests from elsewhere. That way
// the bounds on font size and dock geometry are applied in one place.
void apply_dock_requests(App& app) {
  (void)queue_dock_layouts(app);
  DockRequests& d = app.hub.dock_requests;
  TerminalPanel& terminal = app.terminal;
  if (auto size = std::exchange(terminal.pending_font_size_save, std::nullopt)) d.terminal_font_size = *size;
  if (auto shell = std::exchange(terminal.pending_default_shell, std::nullopt)) d.terminal_default_shell = shell;
  if (auto dock = std::exchange(terminal.pending_dock_geometry, std::nullopt)) {
    d.terminal_dock = TerminalDockRequest{dock->attached, dock->width, dock->height, dock->anchor_y};
  }
  if (auto page = std::exchange(d.console_page, std::nullopt)) {
    save(app, [&](Settings& s) {
      if (app.pump_hooks.apply_console_page) app.pump_hooks.apply_console_page(s, *page);
    });
    if (app.waker) app.waker->request_repaint();
  }
  if (auto dock = std::exchange(d.debug_dock, std::nullopt)) {
    save(app, [&](Settings& s) {
      s.debug_attached = dock->attached;
      s.debug_dock_anchor_y = clamp_dock_value(dock->anchor_y, 0.55f, 0.05f, 0.95f);
    });
  }
  if (auto pos = std::exchange(d.debug_fab, std::nullopt))
    save(app, [&](Settings& s) { s.debug_fab_pos = *pos; });
  if (auto tour = std::exchange(d.guided_tour, std::nullopt)) {
    call(app.pump_hooks.start_guided_tour, app, *tour);
    if (app.waker) app.waker->request_repaint();
  }
  if (auto dock = std::exchange(d.learning_dock, std::nullopt)) {
    save(app, [&](Settings& s) {
      s.learning_attached = dock->attached;
      s.learning_dock_anchor_y = clamp_dock_value(dock->anchor_y, 0.4f, 0.05f, 0.95f);
    });
  }
  if (auto pos = std::exchange(d.learning_fab, std::nullopt)) {
    save(app, [&](Settings& s) { s.learning_fab_pos = *pos; });
  }
  if (auto size = std::exchange(d.terminal_font_size, std::nullopt)) {
    save(app, [&](Settings& s) { s.terminal_font_size = bounded_terminal_font_size(*size); });
  }
  // Two optionals are nested here: the outer one says that a request was made, the inner one may
  // hold no shell. Having none is a valid request and is stored as an empty string.
  if (auto shell = std::exchange(d.terminal_default_shell, std::nullopt)) {
    save(app, [&](Settings& s) { s.terminal_default_shell = shell->value_or(std::string()); });
  }
  if (auto dock = std::exchange(d.terminal_dock, std::nullopt)) {
    save(app, [&](Settings& s) {
      // The geometry is bounded before any field is written, so the settings receive the bounded
      // width, height and anchor whoever posted the request.
      const TerminalDockBounds b = bounded_dock_geometry(dock->width, dock->height, dock->anchor_y);
      s.terminal_attached = dock->attached;
      s.terminal_dock_width = b.width;
      s.terminal_dock_height = b.height;
      s.terminal_dock_anchor_y = b.anchor_y;
    });
  }
  if (auto pos = std::exchange(d.terminal_fab, std::nullopt)) {
    save(app, [&](Settings& s) { s.terminal_fab_pos = *pos; });
  }
}

// Opens a file named by an absolute path or by one relative to the workspace, and reveals it in
// the file tree. With no workspace open, a relative path is used as it stands and so resolves
// against the process's current directory.
void apply_open_file_request(App& app, const std::string& requested) {
  HubState& hub = app.hub;
  const std::optional<fs::path>& root = app.workspace_view.workspace_path;
  const fs::path asked(requested);
  const fs::path path = asked.is_absolute() || !root ? asked : *root / asked;
  std::error_code ec;
  // The error_code overload doesn't throw, so a path that can't be examined is treated like one
  // that isn't there. A folder doesn't pass either, and nothing in the interface has changed by
  // this point except the notice.
  if (!fs::is_regular_file(path, ec)) {
    hub.status_message = fmt::format("Could not open file: {} does not exist", requested);
    return;
  }
  FileTreeState& tree = app.workspace_view.file_tree;
  // The tree is pointed at the current root before it is asked to focus a path under it.
  follow_workspace_root(tree, root);
  focus_file_tree_path(tree, path);
  app.sidebar_tab = SidebarTab::Files;
  app.frame.strip.sidebar_visible = true;
  // By now the file is already revealed in the sidebar; for an external type the main view is left
  // as it was.
  if (is_external_file_type(path)) {
    open_with_desktop_app(app, path);
    return;
  }
  SidebarFileOpen open;
  open.path = path;
  call(app.pump_hooks.open_file_in_editor, app, open);
  app.main_view = MainView::Editor;
}

void pump_job_results(App& app, const PumpFrame& frame) {
  // Only reports that a step begins; the work follows in the code after it. Steps with no work of
  // their own here, such as WorkspaceState, are reported too, so an observer sees the same
  // sequence on each pass.
  const auto step = [&](PumpStep s) {
    if (frame.on_step) frame.on_step(s);
  };
  AgentPanel& panel = app.agent_panel;
  HubState& hub = app.hub;

  // 1.
  step(PumpStep::SettingsSnapshot);
  const std::shared_ptr<const Settings> start = current(app);
  // Kept as copies from the start of the pass, so the last step can tell whether the permission
  // mode or the model has changed since.
  const PermissionMode permission_before = start->permission_mode;
  const std::string model_before = start->agent_model;

  // 2-4.
  step(PumpStep::MirrorSettings);
  mirror_settings(panel, *start);
  step(PumpStep::RecentProjects);
  std::vector<fs::path> warm;
  for (const WorkspaceView& v : app.warm_projects) {
    if (v.workspace_path) warm.push_back(*v.workspace_path);
  }
  panel.recent_projects = rebuild_recent_projects(start->recents, warm);
  step(PumpStep::MirrorPanelSettings);
  mirror_panel_settings(panel, *start);
  if (panel.vexil_dirty) {
    // Saves what mirror_settings left alone because of the flag. Clearing the flag afterwards lets
    // the next pass copy these two values from the settings again.
    save(app, [size = panel.vexil_size, collapsed = panel.vexil_collapsed](Settings& s) {
      s.vexil_size = size;
      s.vexil_collapsed = collapsed;
    });
    panel.vexil_dirty = false;
  }

  // 5.
  step(PumpStep::PhoneSetProject);
  if (panel.remote_hub) {
    std::optional<std::string> project;
    panel.remote_hub->take_some([&](PhoneRequests& r) { project = std::exchange(r.project, std::nullopt); });
    // Handled before upkeep and the project list, so both run after the switch has been asked for.
    if (project) switch_to(app, fs::path(*project));
  }

  // 6-7.
  step(PumpStep::ReadNow);
  // One reading of the time serves both upkeep and the project list, so the two agree on the
  // moment.
  const double now = frame.now;
  step(PumpStep::Upkeep);
  apply_upkeep(app, now);

  // 8.
  step(PumpStep::OpenProjects);
  panel.open_projects.clear();
  for (const ProjectListEntry& e : open_projects_list(app, false, now)) {
    panel.open_projects.push_back(OpenProjectEntry{e.name, e.path, e.is_current, e.agent_state});
  }

  // 9-10.
  step(PumpStep::WorkspaceState);
  step(PumpStep::PhoneSourceControl);
  phone_source_control(app);

  // The campaign the open job resumed waits in the panel for the conductor.
  if (std::optional<std::pair<fs::path, std::string>> resumed =
          std::exchange(app.session.resumed_campaign, std::nullopt))
    panel.restart_resume_campaign = std::move(resumed);

  // 11-12.
  step(PumpStep::DrawingInputs);
  // A fresh snapshot, since the steps above may have saved settings or switched projects. The hub
  // gets working copies of the mode and the model: if the settings say model A and a panel picks
  // B, the copy holds B and no longer matches the value noted at the start.
  const std::shared_ptr<const Settings> before_panel = current(app);
  hub.panel_permission_mode = before_panel->permission_mode;
  hub.panel_agent_model = before_panel->agent_model;
  step(PumpStep::AgentUi);
  sync_phone_run_controls(panel);
  // Without the hook nothing counts as launched, so the run-started chime stays silent.
  const bool launched = app.pump_hooks.agent_ui ? app.pump_hooks.agent_ui(app) : false;
  // The agent view runs the campaign conductor in its own order; without
  // it the conductor follows the panel's frame, whose drain applied what its
  // last decision's job answered.
  if (!app.pump_hooks.agent_ui) {
    conduct_campaigns(panel, app.workspace_view.workspace_path, app_panel_gui(app), current_model_id(panel));
  }

  // 13.
  step(PumpStep::PanelWriteBack);
  if (std::exchange(panel.mission_settings_dirty, false)) {
    save(app, [isolation = panel.worktree_isolation, n = panel.mission_concurrency](Settings& s) {
      s.worktree_isolation = isolation;
      // Never stores less than one mission at a time: 0 becomes 1, while 3 stays 3.
      s.mission_concurrency = std::max<std::uint64_t>(n, 1);
    });
  }
  // The edit changes nothing; the update is made for the save alone.
  if (std::exchange(panel.settings_save_requested, false)) save(app, [](Settings&) {});
  if (std::exchange(panel.ui_settings_dirty, false)) {
    save(app, [focus = panel.transcript_view.focus_view, font = panel.chat_font,
               size = panel.chat_font_size](Settings& s) {
      s.chat_focus_mode = focus;
      s.chat_font = font;
      s.chat_font_size = size;
    });
  }

  // 14.
  step(PumpStep::OpenWorkspace);
  // Comes after the write-back, so changes the panel had marked for saving are stored before the
  // workspace is switched.
  if (std::optional<fs::path> folder = std::exchange(panel.open_workspace_request, std::nullopt)) {
    switch_to(app, *folder);
  }

  // 15.
  step(PumpStep::AppRequests);
  // The whole list is moved out before the loop starts, so a request added by a hook while it runs
  // goes into the emptied list and waits for the next pass instead of disturbing the iteration.
  for (const AppControlRequest& request : std::exchange(panel.app_requests, {})) {
    call(app.pump_hooks.apply_app_control, app, request);
  }

  // 16.
  step(PumpStep::ConsoleIntroAndGit);
  if (std::exchange(panel.console_intro_seen_request, false)) {
    save(app, [](Settings& s) { s.console_intro_seen = true; });
  }
  if (std::exchange(panel.git_refresh_request, false)) {
    call(app.pump_hooks.refresh_git_status, app);
    call(app.pump_hooks.reload_change_review, app);
  }

  // 17.
  step(PumpStep::Dialogs);
  apply_rewind_dialog(app);
  // The planner needs a workspace: with none open its flag is cleared, otherwise the hook is
  // called on every pass until something closes it.
  if (panel.session.campaign_planner_open) {
    if (!app.workspace_view.workspace_path) {
      panel.session.campaign_planner_open = false;
    } else {
      call(app.pump_hooks.campaign_planner, app);
    }
  }

  // 18.
  step(PumpStep::ViewRequests);
  // Placed after the agent panel's step, so a file, diff or review asked for there is served in
  // this same pass.
  view_requests(app);

  // 19.
  step(PumpStep::ExtensionsAndFocus);
  call(app.pump_hooks.extension_mcp, app);
  call(app.pump_hooks.start_next_extension_mcp_call, app);
  apply_focus_request(app);

  // 20.
  step(PumpStep::DockRequests);
  apply_dock_requests(app);

  // 21.
  step(PumpStep::Chimes);
  // Read again so that the chimes and the comparison below see what the steps above have saved, a
  // changed mute setting included.
  const std::shared_ptr<const Settings> late = current(app);
  if (launched) chime(app, *late, kRunStartedChime);
  // Both session flags are spent even when the sound is muted, so unmuting later doesn't play
  // chimes for events already past.
  if (std::exchange(panel.session.output_seen, false)) chime(app, *late, kFirstOutputChime);
  if (std::exchange(panel.session.run_ended, false)) chime(app, *late, kRunEndedChime);

  // 22.
  step(PumpStep::SettingsSave);
  // The panel's value was copied from the settings early in the pass, so a difference here means
  // that one side has changed since; the panel's value is the one kept.
  if (panel.ci_auto_fix != late->ci_auto_fix) {
    save(app, [v = panel.ci_auto_fix](Settings& s) { s.ci_auto_fix = v; });
  } else if (hub.panel_permission_mode != permission_before || hub.panel_agent_model != model_before) {
    save(app, [mode = hub.panel_permission_mode, model = hub.panel_agent_model](Settings& s) {
      s.permission_mode = mode;
      s.agent_model = model;
    });
  }
}

}  // namespace mossvane
