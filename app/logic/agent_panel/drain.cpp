#include "agent_panel/drain.hpp"

#include "agent_panel/connections.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/run_events.hpp"
#include "base/path_identity.hpp"
#include "base/perf.hpp"
#include "remote/publisher.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The prompts every conversation held for a roster copy, once copies came
// (a parked project's with its own conversations in place for admission).
void start_held_prompts(AgentPanel& panel, const PanelGui& gui) {
  const auto here = [&] {
    (void)start_roster_held_prompts(panel, gui);
    for (std::size_t i = 0; i < panel.background_sessions.size(); ++i) {
      with_swapped_background(panel, i, [&] { (void)start_roster_held_prompts(panel, gui); });
    }
  };
  here();
  for (std::size_t p = 0; p < panel.parked_projects.size(); ++p) with_swapped_parked(panel, p, here);
}

}  // namespace

void agent_drain(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& workspace_root,
                 const AgentDrainHooks& hooks) {
  PerfSpan span("agent.drain");

  // 1.
  if (workspace_root && hooks.load_prompt_drafts) hooks.load_prompt_drafts(panel, *workspace_root);

  // 2. File index results (no change of their own: the job repainted).
  while (true) {
    auto got = panel.file_index_results.receiver.try_recv();
    if (!got.has_message()) break;
    FileIndexResult result = std::move(*got.value);
    if (!panel.file_index_root || !same_path(*panel.file_index_root, result.root)) continue;
    panel.file_index_paths = std::move(result.paths);
    ++panel.file_index_generation;
    panel.file_index_loading = false;
    if (panel.phone_events) {
      broadcast_phone_event(*panel.phone_events,
                            RemoteEvent(remote_event::FileIndex{panel.file_index_paths, false}));
    }
  }

  // Results of the panel's file jobs (opened conversations, decoded images,
  // drafts).
  (void)drain_panel_updates(panel, gui);

  // 3-5.
  bool changed = drain_signin_results(panel, gui);
  changed = drain_connection_results(panel, gui) || changed;
  changed = drain_model_refresh_results(panel) || changed;
  // What the panel's file jobs found: run ends, rosters (each job asked for
  // its own frame, and this pass applies them before anything is drawn).
  (void)drain_run_end_results(panel, gui);
  if (drain_roster_results(panel, workspace_root)) start_held_prompts(panel, gui);
  if (workspace_root) (void)request_roster_copy(panel, *workspace_root);
  if (hooks.draft_pr_result) {
    while (true) {
      auto got = panel.draft_pr_results.receiver.try_recv();
      if (!got.has_message()) break;
      changed = hooks.draft_pr_result(panel, std::move(*got.value)) || changed;
    }
  }
  if (hooks.ship_result) {
    while (true) {
      auto got = panel.ship_results.receiver.try_recv();
      if (!got.has_message()) break;
      changed = hooks.ship_result(panel, std::move(*got.value)) || changed;
    }
  }
  // 6.
  if (changed) gui.request_repaint();

  // 7. Run events of the current workspace (each conversation's checkpoint
  // counter is seeded by a job the first time it is seen).
  if (workspace_root) seed_checkpoint_counter(panel, *workspace_root);
  apply_run_event(panel, gui, workspace_root, true);
  for (std::size_t i = 0; i < panel.background_sessions.size(); ++i) {
    with_swapped_background(panel, i, [&] {
      if (auto root = conversation_root(panel.session)) seed_checkpoint_counter(panel, *root);
      apply_run_event(panel, gui, panel.session.work_root, false);
    });
  }

  // Copilot-route runs the MCP trust answer released.
  (void)release_held_copilot_launches(panel, gui);

  // 8, 9. Deferred starts.
  start_deferred_runs(panel, gui, false);
  for (std::size_t p = 0; p < panel.parked_projects.size(); ++p) {
    with_swapped_parked(panel, p, [&] { start_deferred_runs(panel, gui, true); });
  }

  // 10, 11.
  if (hooks.dispatch_completion) hooks.dispatch_completion(panel, workspace_root);
  if (workspace_root) {
    if (hooks.isolated_merge_back) hooks.isolated_merge_back(panel, *workspace_root);
    if (hooks.automation_results) hooks.automation_results(panel, *workspace_root);
  }

  // 12. Run events of the parked projects.
  for (std::size_t p = 0; p < panel.parked_projects.size(); ++p) {
    with_swapped_parked_session(panel, p, std::nullopt,
                                [&] { apply_run_event(panel, gui, panel.session.work_root, false); });
    for (std::size_t i = 0; i < panel.parked_projects[p].background_sessions.size(); ++i) {
      with_swapped_parked_session(panel, p, i,
                                  [&] { apply_run_event(panel, gui, panel.session.work_root, false); });
    }
  }

  // 13. Queue starts of the parked projects.
  for (std::size_t p = 0; p < panel.parked_projects.size(); ++p) {
    const ParkedProject& project = panel.parked_projects[p];
    const bool front_can = can_start_queued_prompt(project.session);
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < project.background_sessions.size(); ++i) {
      if (can_start_queued_prompt(project.background_sessions[i])) ready.push_back(i);
    }
    if (!front_can && ready.empty()) continue;
    with_swapped_parked(panel, p, [&] {
      const std::string model = current_model_id(panel);
      if (front_can) {
        if (auto root = conversation_root(panel.session)) {
          if (start_next_queued_prompt(panel, *root, gui, model, panel.permission_mode))
            gui.request_repaint();
        }
      }
      for (std::size_t i : ready) {
        if (i >= panel.background_sessions.size() || !can_start_queued_prompt(panel.background_sessions[i]))
          continue;
        with_swapped_background(panel, i, [&] {
          if (auto root = conversation_root(panel.session)) {
            if (start_next_queued_prompt(panel, *root, gui, model, panel.permission_mode))
              gui.request_repaint();
          }
        });
      }
    });
  }
}

}  // namespace mossvane
