/*
 * Carries the Memory tab's queued requests out against the brain and folds what happened back into
 * the tab. apply_memory_actions moves the list into one job; the job runs the actions in order
 * through run_one, which gathers their results in a single MemoryActionsOutcome. The job then
 * hands back a closure that applies the outcome to the MemoryTabState it receives. The job works
 * on its own copy of the path and its own batch and does not touch the tab's state directly, so
 * this code takes no lock for it. actions_running is raised before the start and lowered when the
 * outcome is applied or the start fails.
 */
#include "memory/memory_actions.hpp"

#include <utility>

#include "base/log.hpp"
#include "brain/memory_lifecycle.hpp"
#include "brain/scheduler.hpp"

namespace mossvane {

namespace {

// A failure is written to status and does not stop the actions after it, so the last failure is
// the one that remains. changed is raised and not lowered here: one success among several failures
// still leads to a reload.
void run_one(const std::filesystem::path& workspace, const MemoryAction& action, MemoryActionsOutcome& out) {
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, memory_action::Archive>) {
          auto done = archive_memory(workspace, a.id);
          if (done) {
            out.changed = true;
          } else {
            out.status = done.error().text();
          }
        } else if constexpr (std::is_same_v<T, memory_action::Restore>) {
          auto done = restore_memory(workspace, a.id);
          if (!done) {
            out.status = done.error().text();
          } else if (done->kind == RestoreOutcome::Kind::Restored) {
            out.changed = true;
          } else if (done->kind == RestoreOutcome::Kind::BlockedBySuccessor) {
            out.status = "Cannot restore while correction " + done->successor_id + " is still active.";
          } else {
            out.status = "No memory with id " + a.id + ".";
          }
        } else if constexpr (std::is_same_v<T, memory_action::SetSalience>) {
          auto done = set_memory_salience(workspace, a.id, a.level);
          if (done) {
            out.changed = true;  // an unknown id reloads too
          } else {
            out.status = done.error().text();
          }
        } else if constexpr (std::is_same_v<T, memory_action::PlanTeamPromotion>) {
          auto plan = plan_team_promotion(workspace, a.ids);
          if (plan) {
            out.preview = std::move(*plan);
            out.preview_replaced = true;
          } else {
            out.status = plan.error().text();
          }
        } else if constexpr (std::is_same_v<T, memory_action::PreviewTeamCandidates>) {
          auto plan = list_team_promotion_candidates(workspace);
          if (plan) {
            out.preview = std::move(*plan);
            out.preview_replaced = true;
          } else {
            out.status = plan.error().text();
          }
        } else if constexpr (std::is_same_v<T, memory_action::PromoteToTeam>) {
          // Stops at the first id that fails, and ids promoted before it stay promoted. With x, y,
          // z and a failure on y, x is promoted, z is not tried, and the outcome carries both
          // changed and a status.
          for (const std::string& id : a.ids) {
            auto done = promote_memories_to_team(workspace, id);
            if (!done) {
              out.status = done.error().text();
              break;
            }
            out.changed = true;
          }
          // The preview is dropped even if a promotion failed, since part of the plan may already
          // be carried out. Lowering preview_replaced also discards a plan made earlier in the
          // same batch.
          out.preview_cleared = true;
          out.preview.reset();
          out.preview_replaced = false;
        } else if constexpr (std::is_same_v<T, memory_action::UndoMaintenance>) {
          auto done = undo_maintenance_job(workspace, a.job_id);
          if (done) {
            out.changed = true;
            out.notice = *done;
          } else {
            out.status = done.error().text();
          }
        }
      },
      action);
}

}  // namespace

MemoryActionsOutcome run_memory_actions(const std::filesystem::path& workspace,
                                        const std::vector<MemoryAction>& actions) {
  MemoryActionsOutcome out;
  for (const MemoryAction& action : actions) run_one(workspace, action, out);
  return out;
}

void apply_memory_actions_outcome(MemoryTabState& state, const std::filesystem::path& workspace,
                                  MemoryActionsOutcome outcome) {
  state.actions_running = false;
  // Each text is moved over only when the outcome holds one, so a run without a failure leaves the
  // earlier status on show.
  if (outcome.status) state.status_text = std::move(outcome.status);
  if (outcome.preview_replaced) state.team_promotion_preview = std::move(outcome.preview);
  if (outcome.preview_cleared) state.team_promotion_preview.reset();
  if (outcome.notice) state.last_undo_line = std::move(outcome.notice);
  // The tab may have moved to another workspace while the job ran; what it has loaded by then is
  // not affected by this change and need not be read again.
  if (outcome.changed && state.loaded_workspace && *state.loaded_workspace == workspace) {
    // The next pass reloads the lists, the jobs and the graph.
    state.loaded_workspace.reset();
    // With the key gone, ensure_graph_job no longer takes the graph as up to date and can start a
    // new job for the same workspace.
    state.centre.graph_key.reset();
    state.jobs_stamp.reset();
  }
}

void apply_memory_actions(MemoryTabState& state, const MemoryTabJobs& jobs,
                          const std::filesystem::path& workspace, std::vector<MemoryAction>& actions) {
  if (actions.empty()) return;
  // The requests are taken before the outcome of the start is known, so a failed start is reported
  // once and not tried again on the next frame.
  std::vector<MemoryAction> batch = std::move(actions);
  actions.clear();
  // Raised before the start: if it came after, an outcome applied in the meantime would have its
  // lowering overwritten and the tab would stay busy.
  state.actions_running = true;
  // Everything is captured by value because the job can outlive this call and its references.
  const bool started = jobs.start([jobs, workspace, batch = std::move(batch)] {
    MemoryActionsOutcome outcome = run_memory_actions(workspace, batch);
    jobs.hand_back([workspace, outcome = std::move(outcome)](MemoryTabState& tab) mutable {
      apply_memory_actions_outcome(tab, workspace, std::move(outcome));
    });
    // Asked for after the hand-back, so the frame it wakes finds the outcome waiting.
    jobs.waker->request_repaint();
  });
  if (!started) {
    log_line(LogPrefix::Mossvane, "memory tab: the memory actions could not start");
    state.actions_running = false;
    state.status_text = "The memory change could not start.";
  }
}

}  // namespace mossvane
