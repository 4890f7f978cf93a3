/*
 * Moves what background workers sent over their channels into `App`, one poll per logic pass,
 * without waiting for a worker. `install_job_receivers` puts the functions behind the hooks of the
 * pass, which calls them from there. Backup results arrive as a single outcome, while index and
 * source-control messages can queue up, so those two are read in loops. The source-control loop
 * stops at a limit and leaves the rest in the channel for a later pass. The re-index step consumes
 * a flag in the source-control state and starts the job whose results the file index step later
 * takes in.
 */
#include "main/frame/job_results.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "git/status.hpp"
#include "main/workspace/workspace_session.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Zero takes the plural too: "0 projects".
const char* plural(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

// The escapes are the UTF-8 bytes of an em dash. The space after `\x94` also ends the escape; a
// hex digit there would be read as part of it.
std::string backup_created_text(std::size_t projects) {
  return fmt::format("Backup created \xE2\x80\x94 {} project{} plus your global environment.", projects,
                     plural(projects));
}

std::string restore_done_text(std::size_t projects) {
  return fmt::format("Restored \xE2\x80\x94 {} project{} imported.", projects, plural(projects));
}

void apply_backup_export_result(App& app) {
  WorkspaceSessionState& s = app.session;
  // Two levels of empty: no outer value means nothing has arrived and the state stays as it is; an
  // outer value with an empty inner one means the job is over but left no result.
  auto outcome = take_job_outcome(s.backup_export);
  if (!outcome) return;
  // Cleared before the inner value is looked at, so a worker that ended without a result does not
  // leave the job marked as running.
  s.backup_job_running = false;
  if (!*outcome) return;  // the worker ended without a word: the status stays
  if ((*outcome)->value) {
    // Set on success alone; after a failed export the folder of the previous backup stays.
    s.last_backup_folder = (*outcome)->value->folder;
    s.backup_status = BackupStatus{true, backup_created_text((*outcome)->value->projects)};
  } else {
    s.backup_status = BackupStatus{false, "Backup failed: " + (*outcome)->error};
  }
}

void apply_backup_restore_result(App& app) {
  WorkspaceSessionState& s = app.session;
  auto outcome = take_job_outcome(s.backup_restore);
  if (!outcome) return;
  s.backup_job_running = false;
  // Dropped however the restore ended, so this comes before both the empty and the failed outcome
  // are sorted out.
  s.last_backup_folder.reset();
  if (!*outcome) return;
  if ((*outcome)->value) {
    s.restart_needed = (*outcome)->value->restart_needed;
    // A change still waiting in memory is written first, then the restored
    // record replaces it, so the older one is never saved over the file.
    if ((*outcome)->value->settings && app.settings) {
      app.settings->flush();
      app.settings->set(std::move(*(*outcome)->value->settings));
    }
    // Restored accounts reach the agent panel without a restart: the frame's
    // end reloads them as after a save in the account manager.
    app.account_manager.accounts_changed = true;
    s.backup_status = BackupStatus{true, restore_done_text((*outcome)->value->projects)};
  } else {
    s.backup_status = BackupStatus{false, "Import failed: " + (*outcome)->error};
  }
}

void apply_file_index_results(App& app) {
  FileIndexState& index = app.workspace_view.file_index;
  for (;;) {
    // Reads until the channel is empty. If several queued results pass the check below, the last
    // one stays.
    auto got = index.results.receiver.try_recv();
    if (!got.has_message()) return;  // empty, or closed: done for this pass
    FileIndexMessage& m = *got.value;
    // A result counts only for the folder and the generation now wanted. With generation 4
    // current, a list from generation 3 is skipped even for the same folder, and `busy` stays set
    // because the awaited result is still to come.
    if (!index.root || !same_folder(m.root, *index.root) || m.generation != index.generation) continue;
    // A message without a list becomes an empty list, never null, since the next line dereferences
    // it.
    index.entries = m.entries ? std::move(m.entries) : make_file_index_list({});
    index.unique_names = file_index_unique_names(index.entries->entries);
    index.error = std::move(m.error);
    index.busy = false;
    ++index.version;
  }
}

ScmDrainReport drain_scm_messages(App& app, const std::function<std::uint64_t()>& now_ns) {
  const auto clock = [&]() -> std::uint64_t {
    if (now_ns) return now_ns();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  };
  // The time limit is measured from here, before the first message is taken.
  const std::uint64_t start = clock();
  const auto apply = [&](ScmMessage m) {
    if (app.session.services.apply_scm_message) app.session.services.apply_scm_message(app, std::move(m));
  };
  std::optional<ScmMessage> snapshot, flag_update, list_result, refresh, refresh_reindex;
  // The newest request replaces the waiting one, but a flag set in either survives. The flag is
  // worked out first because the assignment overwrites the old message.
  const auto fold_request = [](std::optional<ScmMessage>& pending, ScmMessage m) {
    const bool any_flag = m.flag || (pending && pending->flag);
    pending = std::move(m);
    pending->flag = any_flag;
  };
  ScmDrainReport report;
  Receiver<ScmMessage>& rx = app.workspace_view.scm.messages.receiver;
  for (;;) {
    auto got = rx.try_recv();
    if (!got.has_message()) break;
    ++report.taken;
    ScmMessage m = std::move(*got.value);
    switch (m.kind) {
      case ScmMessageKind::StatusSnapshot:
        snapshot = std::move(m);
        break;
      case ScmMessageKind::FlagUpdate:
        flag_update = std::move(m);
        break;
      case ScmMessageKind::ListResult:
        list_result = std::move(m);
        break;
      case ScmMessageKind::RefreshRequest:
        fold_request(refresh, std::move(m));
        break;
      case ScmMessageKind::RefreshReindexRequest:
        fold_request(refresh_reindex, std::move(m));
        break;
      case ScmMessageKind::Other:
        // Applied at once, and so ahead of the folded kinds even when those arrived earlier.
        apply(std::move(m));
        break;
    }
    // Checked after a message is taken, so each drain with a message waiting makes progress even
    // if the clock has already run past the limit.
    if (report.taken >= kScmDrainMessages ||
        clock() - start >= static_cast<std::uint64_t>(
                               std::chrono::duration_cast<std::chrono::nanoseconds>(kScmDrainTime).count())) {
      report.limited = true;
      break;
    }
  }
  // Folded messages go out in this fixed order, not in order of arrival, and also when a limit
  // ended the loop: they have left the channel and would otherwise be lost.
  for (std::optional<ScmMessage>* pending :
       {&refresh_reindex, &refresh, &flag_update, &snapshot, &list_result}) {
    if (*pending) apply(std::move(**pending));
  }
  if (report.limited && app.waker) app.waker->request_repaint();
  return report;
}

void apply_reindex_request(App& app) {
  WorkspaceView& view = app.workspace_view;
  if (!view.scm.reindex) return;
  // Cleared before the work starts; several requests raised since the last pass cost one re-index.
  view.scm.reindex = false;
  ++view.file_tree_refreshes;
  if (app.session.services.refresh_file_tree) app.session.services.refresh_file_tree(app);
  start_file_index_job(app, view.file_index);
}

void install_job_receivers(App& app) {
  LogicPassHooks& h = app.logic_hooks;
  h.clone_result = [](App& a) { apply_clone_result(a); };
  h.repository_list = [](App& a) { apply_repository_list(a); };
  h.backup_export_result = [](App& a) { apply_backup_export_result(a); };
  h.backup_restore_result = [](App& a) { apply_backup_restore_result(a); };
  // The lambda drops the report and fills in the default clock, which a plain function pointer
  // could not do.
  h.scm_drain = [](App& a) { (void)drain_scm_messages(a); };
  h.reindex_after_head_change = [](App& a) { apply_reindex_request(a); };
  h.file_index_results = [](App& a) { apply_file_index_results(a); };
}

}  // namespace mossvane
