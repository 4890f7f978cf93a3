#include "main/frame/frame_logic.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <vector>

#include "base/perf.hpp"
#include "main/hosts/theme_host.hpp"
#include "main/start/first_run.hpp"
#include "main/start/update_apply.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr double kAchievementInterval = 6.0;
constexpr double kCommitInterval = 3.0;

}  // namespace

std::optional<FileStamp> extension_folder_stamp(const fs::path& folder) {
  std::optional<FileStamp> newest = read_file_stamp(folder);
  if (!newest) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_entry& entry : it) {
    if (auto s = read_file_stamp(entry.path() / "extension.json")) newest = std::max(*newest, *s);
  }
  return newest;
}

void drain_update_status(App& app) {
  for (auto got = app.update_rx.try_recv(); got.has_message(); got = app.update_rx.try_recv()) {
    app.update_status = std::move(*got.value);
  }
}

void app_logic(App& app, double now, const FrameLogicHooks& hooks) {
  auto step = [&](LogicStep s) {
    if (hooks.on_step) hooks.on_step(s);
  };
  // A subsystem's seam (skipped when empty), then its step report.
  auto run = [&](const std::function<void(App&)>& hook, LogicStep s) {
    if (hook) hook(app);
    step(s);
  };
  FrameState& frame = app.frame;
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  const bool workspace_open = app.workspace_view.workspace_path.has_value();

  // 1.
  PerfSpan span("app.logic");
  step(LogicStep::OpenSpan);

  // Nothing before the window is up touches the secret store; its reads
  // start here, as jobs.
  if (!app.stored_secrets_read_started) {
    app.stored_secrets_read_started = true;
    if (app.logic_hooks.read_stored_secrets) app.logic_hooks.read_stored_secrets(app);
  }

  // 2. A value below one never reaches the toolkit.
  if (settings && hooks.set_scroll_speed) hooks.set_scroll_speed(std::max(settings->scroll_speed, 1.0f));
  step(LogicStep::ScrollSpeed);

  // 3.
  if (app.idle_trace.enabled) {
    ++app.idle_trace.logic_ticks;
    if (auto line = idle_trace_tick(app.idle_trace, now, IdleTraceWindow{}))
      std::fputs(line->c_str(), stderr);
    step(LogicStep::IdleTrace);
  }

  // The sign-ins follow a change of the record's OAuth client keys.
  if (settings && app.oauth_applied) {
    OAuthSettings wanted = oauth_settings_from(*settings);
    if (wanted != *app.oauth_applied) {
      set_oauth_settings(wanted);
      app.oauth_applied = std::move(wanted);
    }
  }

  // 4. Live theme reload.
  if (reload_themes_if_changed(app)) step(LogicStep::ThemeReload);

  // 5. Extension manifests: cheap stats, a reload only on a change.
  {
    std::optional<FileStamp> stamp;
    if (workspace_open) {
      stamp = extension_folder_stamp(*app.workspace_view.workspace_path / ".mossvane" / "extensions");
    }
    const bool flagged = app.extensions_changed->exchange(false);
    if (flagged || stamp != frame.extension_stamp) {
      frame.extension_stamp = stamp;
      run(app.logic_hooks.load_extensions, LogicStep::ExtensionRescan);
    }
  }

  // 6. Set-up finished before a model was connected counts once one is.
  finish_setup_when_ready(app);
  if (workspace_open &&
      (!frame.last_achievement_check || now - *frame.last_achievement_check >= kAchievementInterval)) {
    frame.last_achievement_check = now;
    run(app.logic_hooks.achievement_check, LogicStep::AchievementCheck);
  }

  // 7-10. Results of background jobs. The generic job messages are applied
  // first (swap the batch out, then apply: a message may post another,
  // which waits for the next frame).
  {
    std::vector<AppMessage> batch;
    for (auto got = app.message_rx.try_recv(); got.has_message(); got = app.message_rx.try_recv()) {
      batch.push_back(std::move(*got.value));
    }
    for (AppMessage& message : batch) {
      if (message) message(app);
    }
  }
  run(app.logic_hooks.clone_result, LogicStep::CloneResult);
  run(app.logic_hooks.repository_list, LogicStep::RepositoryList);
  run(app.logic_hooks.backup_export_result, LogicStep::BackupExport);
  run(app.logic_hooks.backup_restore_result, LogicStep::BackupRestore);

  // The terminal, every frame, console open or not: after the batch above
  // (which carries its file results) and before anything is drawn.
  drain_terminal_output(app.terminal, app.waker, app.workspace_view.workspace_path);
  step(LogicStep::TerminalDrain);

  // 11.
  drain_update_status(app);
  apply_ready_update(app);
  step(LogicStep::UpdateDrain);

  // 12.
  if (!app.startup_update_check_started) {
    app.startup_update_check_started = true;
    if (hooks.start_update_check) {
      hooks.start_update_check(app);
    } else {
      (void)spawn_app_job(app,
                          [tx = app.update_tx, waker = app.waker] { run_startup_update_check(tx, *waker); });
    }
    step(LogicStep::StartupUpdateCheck);
  }

  // 13-15.
  run(app.logic_hooks.phone_server_upkeep, LogicStep::PhoneServer);
  run(app.logic_hooks.relay_upkeep, LogicStep::RelayUpkeep);
  run(app.logic_hooks.cloud_account_results, LogicStep::CloudAccount);

  // 16. The panel reads its copy; a change reaches it next frame.
  if (settings) app.workspace_view.scm.show_commit_avatars = settings->show_commit_avatars;
  app.workspace_view.scm.dark_mode = app.active_theme.dark;
  step(LogicStep::CommitAvatars);

  // 17.
  {
    PerfSpan scm("scm.drain");
    run(app.logic_hooks.scm_drain, LogicStep::ScmDrain);
  }

  // 18.
  if (app.workspace_view.scm.reindex) {
    run(app.logic_hooks.reindex_after_head_change, LogicStep::Reindex);
  }

  // 19-21.
  run(app.logic_hooks.phone_grok_sign_in, LogicStep::PhoneGrokSignIn);
  run(app.logic_hooks.file_index_results, LogicStep::FileIndex);
  run(app.logic_hooks.roster_reload, LogicStep::RosterReload);

  // 22.
  if (workspace_open && !app.screenshot_mode &&
      (!frame.last_commit_count || now - *frame.last_commit_count >= kCommitInterval)) {
    frame.last_commit_count = now;
    run(app.logic_hooks.commit_watcher, LogicStep::CommitWatcher);
  }

  // 23.
  run(app.logic_hooks.editor_snapshot, LogicStep::EditorSnapshot);

  // 24.
  span.end();
  step(LogicStep::CloseSpan);
}

}  // namespace mossvane
